#pragma once
// One undo stack per top-level window (the panel, the standalone window), made on first use
// and owned by the window. The shell empties every stack when the item list changes under them
// (a capture, a paste that re-stamps items), so no undo ever acts on a list it was not made in.
//
//   QUndoStack* stack = undoStackForWindow(widget->window());
//   stack->push(new SomeCommand);               // Ctrl+Z / Ctrl+Shift+Z take it back and again
//   clearAllWindowUndoStacks();                 // the shell, on pasteItemsDidUpdate

class QUndoStack;
class QWidget;

// Null for a null window.
QUndoStack* undoStackForWindow(QWidget* window);
// The stack the window already has; null when it has none.
QUndoStack* existingUndoStackForWindow(QWidget* window);
void clearAllWindowUndoStacks();
