#pragma once
// Window helpers: stacking levels, the visible normal-window count, shaking, the toolbar height,
// resizing the content while keeping the top edge, pinning a view to its container's edges and
// moving a frameless window by its background.

#include "Platform/Core/Geometry.h"

#include <QSize>

class QWidget;

namespace appkit {

// Stacking levels of our windows. X11 only knows "above" or not; the number is kept on the
// window so that code which asks for the level (the visible normal-window count) sees it.
enum WindowLevel : int {
    kNormalWindowLevel = 0,
    kFloatingWindowLevel = 3,
    kModalPanelWindowLevel = 8,
    kPopUpMenuWindowLevel = 101,
    kScreenSaverWindowLevel = 1000,
};

// Sets the level (any level above normal keeps the window above others). A visible window
// stays visible.
void setWindowLevel(QWidget* window, int level);
// The level set with setWindowLevel, else the one the window's kind implies (menus and popups
// 101, tool tips 1000, stay-on-top windows 3, anything else 0).
int windowLevel(const QWidget* window);

// How many of the program's top-level windows are visible at the normal level.
int visibleNormalWindowCount();

// Shakes the window sideways: three cycles of 3% of its width in 0.4 seconds.
void shake(QWidget* window);

// The height the visible tool bars of a main window take above its central widget; 0 for other
// windows, without a central widget, or when no tool bar is visible.
double toolbarHeight(const QWidget* window);

// The frame that gives a window the content size `content` with its top edge where it was
// (flipped coordinates): `frame` is the window frame, `contentHeight` the height of its content
// rectangle; the chrome above the content keeps its height and the frame width becomes the
// content width.
platform::Rect resizedContentFrame(const platform::Rect& frame, double contentHeight, const platform::Size& content);
// Gives the window the content (client area) size, keeping its top edge; animated on request.
void resizeContent(QWidget* window, const QSize& size, bool animated = true);

// Adds `view` to `container` so that it fills it and follows its size (a view added later lies
// above the earlier ones). The container's size hint then follows the pinned views. The
// pinning takes the container's layout: any other layout it had is replaced.
void pinToEdges(QWidget* view, QWidget* container);
// Takes a pinned view out of its container's pinning (it stays a child where it is).
void unpin(QWidget* view);
bool isPinned(const QWidget* view);

// Where a window may appear besides the current desktop (bit set).
enum WindowCollectionBehavior : int {
    kCanJoinAllSpaces = 1,        // on every desktop (workspace)
    kFullScreenAuxiliary = 256,   // over a full-screen window
};
// Keeps the behaviour on the window and, on X11, puts a window that joins all spaces on every
// desktop (now and each time it is shown).
void setCollectionBehavior(QWidget* window, int behavior);
int collectionBehavior(const QWidget* window);

// Lets the user drag the window by any part of it that does not handle the mouse itself.
void setMovableByBackground(QWidget* window, bool movable);

} // namespace appkit
