/*
 * Gives a test its own database: SetUp loads a controller on a path made unique by a UUID, so
 * tests cannot see each other's data, and TearDown lets background work finish before destroying
 * it.
 */
#pragma once
// A loaded store of our model in a fresh file of the test sandbox.

#include "QuillmarKit/PersistenceController.h"

#include "testing/TestSupport.h"

#include <QDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// Sits in the global namespace because googletest finds PrintTo by the argument's type, and
// QString is declared there.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kitfixture {

inline QString freshStorePath() {
    return QDir(qmtest::sandboxDir()).filePath(QStringLiteral("stores/%1/Quillmar.sqlite").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
}

// Loads the controller and waits for its completion; returns the error it reported.
inline std::optional<store::Error> load(PersistenceController& pc) {
    // The completion reports through these locals, so this must wait for it before returning.
    bool done = false;
    std::optional<store::Error> error;
    pc.loadPersistentStores([&](std::optional<store::Error> e) {
        error = std::move(e);
        done = true;
    });
    EXPECT_TRUE(qmtest::waitUntil([&] { return done; }, std::chrono::seconds(20)));
    return error;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc = std::make_unique<PersistenceController>(freshStorePath());
        auto error = load(*pc);
        // A fatal failure here makes googletest skip the test body, though TearDown still runs.
        ASSERT_FALSE(error.has_value()) << error->message.toStdString();
        ASSERT_NE(pc->viewContext(), nullptr);
    }
    void TearDown() override {
        if (pc) pc->waitForBackgroundWork();
        pc.reset();
    }
    store::Context& view() { return *pc->viewContext(); }
    void save(store::Context& c) {
        auto err = c.save();
        ASSERT_FALSE(err.has_value()) << err->message.toStdString();
    }

    std::unique_ptr<PersistenceController> pc;
};

} // namespace kitfixture
