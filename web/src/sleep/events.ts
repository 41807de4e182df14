// Document events of the page's visual sleep.

/** The page fell asleep: open menus and popups close. */
export const VISUAL_SLEEP_EVENT = "vorneleq-visual-sleep";
/** The walkthrough's stand-ins for the pointer entering and leaving the editor. */
export const POINTER_ENTER_EVENT = "wt-editor-pointer-enter";
export const POINTER_LEAVE_EVENT = "wt-editor-pointer-leave";
