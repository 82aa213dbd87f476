// The editor's model: its rows, Cancel and Save through the callbacks, and the applications it
// offers from the store.
#include "SmartListsFixture.h"

#include "Quillmar/SmartLists/SmartListModel.h"

#include "QuillmarKit/Application.h"

#include <QBuffer>
#include <QImage>

using namespace smartliststest;

namespace {

// Encodes a small red square in memory, giving the icon test bytes that really decode.
QByteArray png() {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Takes one model through its life without a store: rows built from the rule, callbacks unset and
// then set, and a save while rows and rule disagree.
TEST(SmartListModel, RowsCancelAndSave) {
    const FilterRule rule{"r", ComposeType::any, {PredicateType::containText("a"), PredicateType::uniformType("public.url")}};
    SmartListModel model(rule);
    ASSERT_EQ(model.predicateTypeModels().size(), 2);
    EXPECT_EQ(model.predicateTypeModels()[0]->predicateType(), PredicateType::containText("a"));
    EXPECT_EQ(model.predicateTypeModels()[0]->placeholderText(), "a");
    // A rule without conditions is allowed and gives no rows.
    EXPECT_TRUE(SmartListModel(FilterRule{"e", ComposeType::all, {}}).predicateTypeModels().isEmpty());

    // Without callbacks nothing happens.
    model.cancel();
    model.save();

    int cancels = 0;
    std::shared_ptr<SmartListModel> handed;
    model.cancelCallback = [&] { ++cancels; };
    model.saveCallback = [&](std::shared_ptr<SmartListModel> m) { handed = std::move(m); };
    model.cancel();
    EXPECT_EQ(cancels, 1);

    // The rows were edited but the rule was not brought up to date: Save hands a fresh model
    // built from the rule alone.
    model.predicateTypeModels()[0]->setPredicateType(PredicateType::appBundleID("x"));
    // This is a copy of the list, so removing a row has no effect on the model until it is set
    // again; the row objects themselves are shared.
    auto rows = model.predicateTypeModels();
    rows.removeLast();
    model.setPredicateTypeModels(rows);
    model.save();
    ASSERT_TRUE(handed);
    EXPECT_NE(handed.get(), &model);
    EXPECT_EQ(handed->filterRule().predicateTypes, rule.predicateTypes);
    // Two rows although the edited model now has one: they come from the rule, which still holds
    // both conditions.
    ASSERT_EQ(handed->predicateTypeModels().size(), 2);
    EXPECT_EQ(handed->predicateTypeModels()[0]->predicateType(), PredicateType::containText("a"));
    EXPECT_NE(handed->predicateTypeModels()[0].get(), model.predicateTypeModels()[0].get());
    EXPECT_FALSE(handed->saveCallback);
    EXPECT_FALSE(handed->cancelCallback);
    EXPECT_EQ(model.predicateTypeModels().size(), 1); // the receiver is left as it was
    // Saving does not run the cancel callback.
    EXPECT_EQ(cancels, 1);

    const FilterRule fresh = SmartListModel::newListRule();
    EXPECT_EQ(fresh.ruleName, "");
    EXPECT_EQ(fresh.composeType, ComposeType::all);
    EXPECT_EQ(fresh.predicateTypes,
              QList<PredicateType>{PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::today))});
}

class SmartListModelStore : public SmartListsTest {};

TEST_F(SmartListModelStore, OffersTheInstalledApplicationsWithTheirIcons) {
    installDesktopEntry("qm-browser", "QM Browser");
    installDesktopEntry("qm-editor", "QM Editor");
    struct Record {
        const char* id;
        const char* name;
        QByteArray icon;
    };
    // The first, third and fifth records are offered. The second has no desktop entry and the
    // fourth has no name. Both "qm-browser" records stay, since equal identifiers are not merged.
    const Record records[] = {
        {"qm-browser", "Browser", png()}, {"qm-uninstalled", "Gone", png()}, {"qm-editor", "Editor", QByteArray()},
        {"qm-editor", nullptr, png()},    {"qm-browser", "Browser again", QByteArray("not an image")},
    };
    for (const Record& r : records) {
        auto* app = view().insert<Application>();
        app->setBundleID(QString::fromLatin1(r.id));
        if (r.name) app->setName(QString::fromUtf8(r.name));
        // A default QByteArray is null, so the third record gets no icon at all, while the fifth
        // gets bytes that do not decode.
        if (!r.icon.isNull()) app->setIcon(r.icon);
    }
    // Has a name but no identifier, the other way for a record to be passed over.
    auto* noID = view().insert<Application>();
    noID->setName("No identifier");
    save(view());

    SmartListModel model(SmartListModel::newListRule(), &view());
    const QList<AppBundle> apps = model.appBundles();
    QStringList listed;
    for (const AppBundle& a : apps) listed << a.name + "=" + a.bundleID;
    EXPECT_EQ(listed, (QStringList{"Browser=qm-browser", "Editor=qm-editor", "Browser again=qm-browser"}));
    ASSERT_EQ(apps.size(), 3);
    EXPECT_FALSE(apps[0].icon.isNull());
    // An icon that is not set and one that cannot be decoded both come out as a null icon, and
    // neither removes the application.
    EXPECT_TRUE(apps[1].icon.isNull());
    EXPECT_TRUE(apps[2].icon.isNull());
    // Asked again, it fetches again.
    view().insert<Application>()->setBundleID("qm-editor");
    EXPECT_EQ(model.appBundles().size(), 3); // the new one has no name
}

} // namespace
