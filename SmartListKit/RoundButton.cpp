/*
 * Builds a small circular button whose click runs the action given to the constructor.
 */
#include "SmartListKit/RoundButton.h"

#include <QIcon>

RoundButton::RoundButton(ButtonType buttonType, std::function<void()> action, QWidget* parent)
    : QToolButton(parent), m_buttonType(buttonType), m_action(std::move(action)) {
    const bool add = buttonType == ButtonType::add;
    setObjectName(add ? QStringLiteral("addButton") : QStringLiteral("removeButton"));
    const QIcon icon = QIcon::fromTheme(add ? QStringLiteral("list-add") : QStringLiteral("list-remove"));
    // A theme without the icon leaves a plain plus or minus sign, so the button is never blank.
    if (icon.isNull()) setText(add ? QStringLiteral("+") : QString(QChar(0x2212)));
    else setIcon(icon);
    setAccessibleName(add ? QStringLiteral("Add") : QStringLiteral("Remove"));
    setFixedSize(24, 24);
    setAutoRaise(false);
    // The radius of 12px is half the fixed size of 24, which makes the border a circle.
    setStyleSheet(QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: 12px; padding: 0px; }"
                                 "QToolButton:pressed { background: palette(midlight); }"));
    connect(this, &QToolButton::clicked, this, &RoundButton::onButtonClicked);
}

void RoundButton::onButtonClicked() {
    // The slot is public and can be called without a click, so the enabled state is checked here
    // too; an empty action is skipped.
    if (isEnabled() && m_action) m_action();
}
