#pragma once
// Helpers shared by the test programs.
#include "testing/TestData.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

namespace qmtest {

// The private folder that holds this test process's XDG homes (config, data, cache, runtime).
QString sandboxDir();

// Spins the Qt event loop until `pred` is true or `timeout` passes. Returns the last value of pred.
bool waitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// The build folder and the source folder.
QString binaryDir();
QString sourceDir();

// A PDF document of one A4 page: a red square at its top left and the words "a page".
QByteArray onePagePdf();

} // namespace qmtest
