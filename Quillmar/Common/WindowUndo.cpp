/*
 * Keeps one undo stack as a named direct child of each window that asks for one, so the stack is
 * deleted with its window. A shared list of guarded pointers lets clearAllWindowUndoStacks reach
 * them all.
 */
#include "Quillmar/Common/WindowUndo.h"

#include <QList>
#include <QPointer>
#include <QUndoStack>
#include <QWidget>

namespace {

const char kStackName[] = "windowUndoStack";

QList<QPointer<QUndoStack>>& stacks() {
    static QList<QPointer<QUndoStack>> all;
    return all;
}

} // namespace

QUndoStack* existingUndoStackForWindow(QWidget* window) {
    if (!window) return nullptr;
    return window->findChild<QUndoStack*>(QString::fromLatin1(kStackName), Qt::FindDirectChildrenOnly);
}

QUndoStack* undoStackForWindow(QWidget* window) {
    if (!window) return nullptr;
    if (QUndoStack* stack = existingUndoStackForWindow(window)) return stack;
    auto* stack = new QUndoStack(window);
    stack->setObjectName(QString::fromLatin1(kStackName));
    // Stacks deleted with their windows have become null pointers here; dropping them keeps the
    // list from growing as windows come and go.
    stacks().removeAll(QPointer<QUndoStack>());
    stacks() << stack;
    return stack;
}

void clearAllWindowUndoStacks() {
    for (const QPointer<QUndoStack>& stack : stacks())
        if (stack) stack->clear();
}
