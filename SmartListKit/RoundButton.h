#pragma once
// The round add and remove buttons of the condition rows.

#include <QToolButton>

#include <functional>

class RoundButton : public QToolButton {
    Q_OBJECT
public:
    enum class ButtonType { add, remove };

    RoundButton(ButtonType buttonType, std::function<void()> action, QWidget* parent = nullptr);
    ButtonType buttonType() const { return m_buttonType; }

public slots:
    // Runs the action (a disabled button is never pressed).
    void onButtonClicked();

private:
    ButtonType m_buttonType;
    std::function<void()> m_action;
};
