// The shell core's state record: zero when the image is loaded; start-up
// fills it in its fixed order and shut-down empties it again.
#include "Shell.h"

SHELL_INFO ShellInfoObject;
