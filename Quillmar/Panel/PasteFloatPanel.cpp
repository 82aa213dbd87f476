/*
 * Adds the close command to the floating panel and turns the two panel settings into checked
 * values and translated texts. A Qt key press is converted to the program's own key event and
 * offered to handleKeyDown; whatever that refuses goes on to the base class. The settings
 * functions are static, so they work without a panel.
 */
#include "Quillmar/Panel/PasteFloatPanel.h"

#include "Platform/Core/L10n.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <QKeyEvent>

namespace {
// The keys must match those passed to tr() in description, menuTitle and explanation below.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"quillmar.appear-option.status-item", "Appears at Status Icon"},
    {"quillmar.appear-option.cursor", "Appears Near Cursor"},
    {"quillmar.appear-option.last-position", "Appears at Last Position"},
    {"quillmar.keep-state.reset-only-when-new", "Reset State when has new item"},
    {"quillmar.keep-state.always-reset-default-state", "Always Reset to Default State"},
    {"quillmar.keep-state.keep-last-state", "Keep Last State"},
    {"quillmar.keep-state.description-for-reset-when-new", "Scroll to top and quit search mode when has new item"},
    {"quillmar.keep-state.description-for-always-reset", "Always scroll to top and quit search mode"},
    {"quillmar.keep-state.description-for-keep", "Keep search status and scroll position"},
});
} // namespace

PasteFloatPanel::PasteFloatPanel(const platform::Rect& contentRect, int styleMask, int backing, bool defer,
                                 std::shared_ptr<FloatPanelEnvironment> environment)
    : FloatPanel(contentRect, styleMask, backing, defer, std::move(environment)) {}

bool PasteFloatPanel::handleKeyDown(const input::KeyEvent& event) {
    if (event.type != input::KeyEvent::Type::KeyDown) return false;
    // An equality, not a bit test: Command with Shift carries a further flag and is refused.
    if (event.deviceIndependentFlags() != input::flags::Command) return false;
    // The comparison is case-sensitive, and an event without characters counts as empty text,
    // which does not match.
    if (event.charactersIgnoringModifiers.value_or(QString()) != QLatin1String("w")) return false;
    // Without a view model nothing is sent, but the key still counts as handled and does not reach
    // the base class.
    if (windowViewModel) windowViewModel->showWindow.send(WindowViewModel::WindowType::close(this));
    return true;
}

void PasteFloatPanel::keyPressEvent(QKeyEvent* event) {
    // The conversion can yield no event; handleKeyDown is then skipped and the base class gets the
    // key.
    if (const auto key = input::KeyEvent::fromQKeyEvent(*event); key && handleKeyDown(*key)) {
        event->accept();
        return;
    }
    FloatPanel::keyPressEvent(event);
}

// The comparison is made on the full 64 bits before narrowing: 4294967297, whose low 32 bits are
// 1, gives 0 and not 1. Values such as -1 and 3 give 0 too.
int PasteFloatPanel::foldPositionValue(qint64 value) { return value == 1 || value == 2 ? int(value) : 0; }

int PasteFloatPanel::readPositionSetting(SettingsKey key) { return foldPositionValue(sharedDefaults().integer(key)); }

PasteFloatPanel::AppearPosition PasteFloatPanel::appearPosition() { return appearPositionSetting(); }

int PasteFloatPanel::keepState() { return int(keepStateSetting()); }

// Refuses an unknown number where foldPositionValue replaces it: 3 gives no value here but 0
// there. The range check has to come before the cast, which would accept other numbers unchecked.
std::optional<PasteFloatPanel::AppearPosition> PasteFloatPanel::appearPositionFromRawValue(int rawValue) {
    if (rawValue < 0 || rawValue > 2) return std::nullopt;
    return AppearPosition(rawValue);
}

const std::array<PasteFloatPanel::AppearPosition, 3>& PasteFloatPanel::allAppearPositions() {
    // Built once and kept until the program ends, so callers may hold on to the returned
    // reference.
    static const std::array<AppearPosition, 3> all = {AppearPosition::statusItem, AppearPosition::cursor,
                                                      AppearPosition::lastPosition};
    return all;
}

QString PasteFloatPanel::description(AppearPosition position) {
    switch (position) {
    case AppearPosition::statusItem: return platform::L10n::tr("quillmar.appear-option.status-item");
    case AppearPosition::cursor: return platform::L10n::tr("quillmar.appear-option.cursor");
    case AppearPosition::lastPosition: return platform::L10n::tr("quillmar.appear-option.last-position");
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast. The
    // switch has no default, which lets compilers warn when a new enumerator lacks its text.
    return {};
}

const std::array<PasteFloatPanel::KeepState, 3>& PasteFloatPanel::allKeepStates() {
    static const std::array<KeepState, 3> all = {KeepState::resetOnlyWhenNew, KeepState::alwaysReset,
                                                 KeepState::keepLastState};
    return all;
}

QString PasteFloatPanel::menuTitle(KeepState state) {
    switch (state) {
    case KeepState::resetOnlyWhenNew: return platform::L10n::tr("quillmar.keep-state.reset-only-when-new");
    case KeepState::alwaysReset: return platform::L10n::tr("quillmar.keep-state.always-reset-default-state");
    case KeepState::keepLastState: return platform::L10n::tr("quillmar.keep-state.keep-last-state");
    }
    return {};
}

// A new KeepState needs a case both here and in menuTitle, and an entry in allKeepStates; without
// a case its text is empty.
QString PasteFloatPanel::explanation(KeepState state) {
    switch (state) {
    case KeepState::resetOnlyWhenNew: return platform::L10n::tr("quillmar.keep-state.description-for-reset-when-new");
    case KeepState::alwaysReset: return platform::L10n::tr("quillmar.keep-state.description-for-always-reset");
    case KeepState::keepLastState: return platform::L10n::tr("quillmar.keep-state.description-for-keep");
    }
    return {};
}
