// The libFuzzer entry of one fuzz target, chosen with QM_FUZZ_ENTRY at compile time.
#include "fuzz/FuzzTargets.h"

#include <QGuiApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Fonts and image plugins need an application object; no display is used.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_LOGGING_RULES", "*.warning=false", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return qmfuzz::QM_FUZZ_ENTRY(data, size); }
