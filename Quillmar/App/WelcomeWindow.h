#pragma once
// The welcome page of the first launch: a large greeting, four feature rows (icon, title, one
// line of description) and a Continue button that ends the first-launch flow.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;

struct Feature {
    QString imageName;
    QString title;
    QString description;
};

// The four rows, their texts localised now.
QList<Feature> welcomeFeatures();
// "Welcome to Quillmar".
QString welcomeTitle();

// The page's artwork, drawn for this program: the feature icons ("FeatureSync",
// "FeatureSmartList", "FeatureMultiView", "FeatureShortcuts") in one colour, and the background
// ("WelcomeWindowBackground") for the light or the dark appearance.
QImage welcomeFeatureImage(const QString& imageName, const QColor& tint, int size = 44, qreal devicePixelRatio = 1);
QImage welcomeBackgroundImage(const QSize& size, bool dark, qreal devicePixelRatio = 1);
// The accent colour of the Continue button.
QColor accentPurpleColor(bool dark);

// Posts the end of the welcome page.
class WelcomeNotifier : public QObject {
    Q_OBJECT
public:
    static WelcomeNotifier& shared();
signals:
    // The Continue button was pressed.
    void welcomePageDidFinish();
};

// A push button filled with a colour: white label, rounded corners of radius 10, the fill at
// 80 % opacity while pressed, grey while disabled.
class FilledButton : public QPushButton {
    Q_OBJECT
public:
    explicit FilledButton(const QString& text, QWidget* parent = nullptr);
    void setFillColor(const QColor& color);
    QColor fillColor() const { return m_fill; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
};

class WelcomeFeatureView : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeFeatureView(const Feature& feature, QWidget* parent = nullptr);
    const Feature& feature() const { return m_feature; }
    QLabel* imageLabel() const { return m_image; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyAppearance();

    Feature m_feature;
    QLabel* m_image;
    QLabel* m_title;
    QLabel* m_description;
};

class WelcomeView : public QWidget {
    Q_OBJECT
public:
    WelcomeView(const QString& title, const QList<Feature>& features, QWidget* parent = nullptr);
    QString title() const { return m_titleText; }
    QList<WelcomeFeatureView*> featureViews() const { return m_featureViews; }
    QLabel* titleLabel() const { return m_titleLabel; }
    FilledButton* continueButton() const { return m_continue; }
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_titleText;
    QWidget* m_content;
    QWidget* m_stack;
    QLabel* m_titleLabel;
    QList<WelcomeFeatureView*> m_featureViews;
    FilledButton* m_continue;
    bool m_shownOnce = false;
};

// The page with the greeting and the four rows, as the welcome window shows it.
WelcomeView* makeWelcomeController();

// The window that holds the page: 900 by 600, not resizable. Closing it without Continue does
// not finish the first launch (the page comes back at the next start); `closed` lets the shell
// report the window as closed either way.
class WelcomeWindow : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeWindow(QWidget* parent = nullptr);
    WelcomeView* welcomeView() const { return m_view; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WelcomeView* m_view;
};
