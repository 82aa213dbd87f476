#pragma once
// The shell may include everything below it.
#include "Quillmar/Capture/Capture.h"
