// Entry of Veldrune2009, the desktop program.
#include "desktopapp.h"

int main(int argc, char** argv) { return RunDesktop(argc, argv); }
