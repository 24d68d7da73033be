// Resource identifiers shared by QuorvelLoader.rc and the window code.
#pragma once

// The program's icon: first in the file, so that Explorer shows it for the exe too.
#define IDI_QUORVEL 1
