/*
 * Checks the welcome page from its feature list up to the window that holds it. The feature data
 * feeds the rows of the view, whose fonts, spacing and icons are measured on real widgets. Icon
 * and button colours are judged by reading pixels from rendered images, with the appearance chosen
 * through a palette. The end of the page is announced by a shared notifier, the end of the window
 * by its own signal.
 */
#include "Quillmar/App/WelcomeWindow.h"
#include "Quillmar/Common/AppResources.h"

#include "testing/TestSupport.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Sets background and text together, so the palette is consistently light on dark or dark on
// light.
QPalette paletteFor(bool dark) {
    QPalette p;
    p.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(240, 240, 240));
    p.setColor(QPalette::WindowText, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
    return p;
}

// The colour of the most opaque pixel of an image (the icon's ink).
QColor inkOf(const QImage& image) {
    // Starts fully transparent, so an image without any ink returns alpha 0 and fails the callers'
    // check for 255. Blended edge pixels have a lower alpha and lose to solid ones.
    QColor best(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best.alpha()) best = c;
        }
    return best;
}

} // namespace

TEST(WelcomePage, FeaturesAndTitle) {
    const QList<Feature> features = welcomeFeatures();
    // Stops the test here on another size, because the loop below indexes four entries.
    ASSERT_EQ(features.size(), 4);
    const char* images[] = {"FeatureSync", "FeatureSmartList", "FeatureMultiView", "FeatureShortcuts"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(features[i].imageName, images[i]);
        EXPECT_FALSE(features[i].title.isEmpty());
        // A title that still starts with the key's prefix means that the lookup found no text.
        EXPECT_FALSE(features[i].title.startsWith("quillmar.welcome")) << "texts come from the string table";
        EXPECT_FALSE(features[i].description.isEmpty());
    }
    EXPECT_EQ(features[2].title, "Multi-style View");
    EXPECT_EQ(welcomeTitle(), "Welcome to Quillmar");
}

TEST(WelcomePage, LayoutFontsAndButton) {
    // The caller owns the view that makeWelcomeController returns.
    std::unique_ptr<WelcomeView> view(makeWelcomeController());
    EXPECT_EQ(view->size(), QSize(900, 600));
    EXPECT_EQ(view->title(), "Welcome to Quillmar");
    EXPECT_EQ(view->titleLabel()->font().pointSize(), 32);
    EXPECT_TRUE(view->titleLabel()->font().bold());
    ASSERT_EQ(view->featureViews().size(), 4);
    for (WelcomeFeatureView* f : view->featureViews()) {
        EXPECT_EQ(f->titleLabel()->font().pointSize(), 16);
        EXPECT_TRUE(f->titleLabel()->font().bold());
        EXPECT_EQ(f->descriptionLabel()->font().pointSize(), 14);
        EXPECT_FALSE(f->descriptionLabel()->font().bold());
        EXPECT_EQ(f->parentWidget()->width(), 500);
    }
    FilledButton* button = view->continueButton();
    EXPECT_EQ(button->objectName(), "ContinueButton");
    EXPECT_EQ(button->text(), "Continue");
    EXPECT_EQ(button->fillColor(), accentPurpleColor(false));
    EXPECT_EQ(view->findChild<QPushButton*>("ContinueButton"), button);

    view->show();
    // Positions are measured only after the slide has ended; while it runs, the content is still
    // offset.
    ASSERT_TRUE(qmtest::waitUntil([&] { return view->content()->pos() == QPoint(0, 0); }, std::chrono::seconds(10)))
        << "the page slides in and comes to rest";
    // The rows are stacked in order, 20 apart, below the title.
    const auto rows = view->featureViews();
    for (int i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->y() - (rows[i - 1]->y() + rows[i - 1]->height()), 20);
    // Button and rows need not share a parent, so both are mapped into the view before they are
    // compared. Mapping a point at y = height gives a widget's bottom edge.
    EXPECT_GT(button->mapTo(view.get(), QPoint(0, 0)).y(), rows.last()->mapTo(view.get(), QPoint(0, rows.last()->height())).y());
    // At least 50 pixels stay free under the button: in a view 600 high its bottom edge is at 550
    // or above.
    EXPECT_EQ(view->height() - (button->mapTo(view.get(), QPoint(0, button->height())).y()) >= 50, true);
}

TEST(WelcomePage, ContinuePostsTheEndOfThePageOnce) {
    std::unique_ptr<WelcomeView> view(makeWelcomeController());
    // The spy must exist before the click, since it records only what is emitted after its
    // construction.
    QSignalSpy spy(&WelcomeNotifier::shared(), &WelcomeNotifier::welcomePageDidFinish);
    view->continueButton()->click();
    EXPECT_EQ(spy.count(), 1);
}

TEST(WelcomePage, IconsAreWhiteWhenDarkAndBlackWhenLight) {
    for (bool dark : {false, true}) {
        WelcomeFeatureView view(welcomeFeatures().first());
        // The palette arrives after the view was built, so the pixmap read next has to follow the
        // change.
        view.setPalette(paletteFor(dark));
        const QImage icon = view.imageLabel()->pixmap().toImage();
        ASSERT_FALSE(icon.isNull());
        const QColor ink = inkOf(icon);
        // rgb() leaves the alpha out, and inkOf returns transparent black for an empty icon.
        // Without this line a blank icon would pass as black in the light case.
        EXPECT_EQ(ink.alpha(), 255);
        EXPECT_EQ(ink.rgb(), dark ? QColor(Qt::white).rgb() : QColor(Qt::black).rgb()) << (dark ? "dark" : "light");
    }
    EXPECT_TRUE(isDarkAppearance(paletteFor(true)));
    EXPECT_FALSE(isDarkAppearance(paletteFor(false)));
}

TEST(WelcomePage, EveryIconHasArtwork) {
    for (const Feature& f : welcomeFeatures()) {
        const QImage image = welcomeFeatureImage(f.imageName, Qt::black);
        EXPECT_EQ(image.size(), QSize(44, 44));
        EXPECT_EQ(inkOf(image).alpha(), 255) << f.imageName.toStdString();
    }
}

TEST(WelcomePage, PressedButtonIsFilledAtEightyPercent) {
    FilledButton button("Continue");
    button.setFillColor(accentPurpleColor(false));
    button.resize(button.sizeHint());
    auto fillAt = [&](bool down) {
        button.setDown(down);
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so the image keeps the alpha of the
        // button's own fill.
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Samples close to the left edge at half height, in the margin beside the text, so that a
        // letter is not taken for the fill.
        return image.pixelColor(4, button.height() / 2);
    };
    const QColor normal = fillAt(false);
    const QColor pressed = fillAt(true);
    EXPECT_EQ(normal.rgb(), accentPurpleColor(false).rgb());
    EXPECT_EQ(normal.alpha(), 255);
    // 80 percent of 255 is 204; the tolerance of 2 allows for rounding while blending.
    EXPECT_NEAR(pressed.alpha(), 204, 2);
    EXPECT_GE(button.width(), button.fontMetrics().horizontalAdvance("Continue") + 60);
}

TEST(WelcomePage, WindowHoldsThePageAndReportsItsClose) {
    WelcomeWindow window;
    EXPECT_EQ(window.size(), QSize(900, 600));
    ASSERT_NE(window.welcomeView(), nullptr);
    QSignalSpy closed(&window, &WelcomeWindow::closed);
    window.show();
    window.close();
    EXPECT_EQ(closed.count(), 1);
}
