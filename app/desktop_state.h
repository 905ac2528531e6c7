#pragma once

class QWidget;

// Shows a top-level window minimised, or in its normal state, also when it is
// hidden. On X, Qt tells the window manager how to map a hidden window (the
// initial state of WM_HINTS) only when Qt's own idea of the window's state
// changes; once the window manager has minimised or restored the window by
// itself, that idea is stale and the window would be mapped the other way.
void showMinimisedOnDesktop(QWidget* window);
void showNormalOnDesktop(QWidget* window);

// Tells the window manager again which window a dialog belongs to (ICCCM
// WM_TRANSIENT_FOR). A window manager may drop that link while the owner is
// withdrawn (hidden in the tray) and not make it again when the owner comes
// back: the dialog would then be neither minimised with it nor kept above it.
void renewOwner(QWidget* dialog);
