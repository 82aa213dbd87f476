// A lower module that reaches up into the shell: the layering check must name this include.
#include "Quillmar/App/Shell.h"
#include "Quillmar/Common/Settings.h"
#include "Capture.h"
