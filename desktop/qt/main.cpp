// Entry of Veldrune2009, the desktop program.
#include "desktop/qt/desktopapp.h"

int main(int argc, char** argv) { return RunDesktop(argc, argv); }
