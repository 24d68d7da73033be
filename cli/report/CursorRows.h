// Whether standard error is a screen on which the --all rows can be redrawn in
// place: a terminal that takes the escape sequences that move the cursor up and
// blank the rest of a line.
//
// On Windows a character device is not enough (NUL is one too): standard error must
// be a console, and the console must be switched to take those sequences, which
// consoles before Windows 10 cannot; those get the plain lines.
#pragma once

bool stderrRedrawsRows();
