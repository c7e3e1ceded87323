#include "dialogtestsupport.h"

#include "database/passwordscrambler.h"
#include "dialogs/editordialogs.h"
#include "dialogs/frmcard.h"

#include <QLineEdit>
#include <QTest>

namespace {

const QString CallerKey = QStringLiteral("{00000000-0000-0000-0000-000000000001}");

std::unique_ptr<JsonValue> NewCardItem()
{
    auto item = std::make_unique<JsonValue>(JsonType::Object);
    item->ForcePath(u"type")->SetAsInteger(1);
    item->ForcePath(u"key")->SetAsString(CallerKey);
    return item;
}

TEST(IdCardEditor, NewCardIsRefusedWithoutLoginNameAndThenStoredAsTyped)
{
    ScriptedBoxes boxes;
    auto item = NewCardItem();
    WhenDialogShown([&boxes](QDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("新建用户"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtPassword")->echoMode(), QLineEdit::Password);
        TypeInto(dialog, "edtUser", QStringLiteral("   "));
        Child<QLineEdit>(dialog, "edtName")->setFocus();
        PressKey(dialog, Qt::Key_Return);
        EXPECT_EQ(boxes.TakeTexts(), QStringList{QStringLiteral("请输入用户名")});
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->focusWidget(), Child<QLineEdit>(dialog, "edtUser"));

        TypeInto(dialog, "edtUser", QStringLiteral(" administrator "));
        TypeInto(dialog, "edtPassword", QStringLiteral("Pa55word"));
        TypeInto(dialog, "edtDesc", QStringLiteral("domain admin"));
        PressKey(dialog, Qt::Key_Return);
    });
    ASSERT_TRUE(ShowIDCardEditor(nullptr, *item, IdCardNew));
    EXPECT_TRUE(boxes.TakeTexts().isEmpty());
    EXPECT_EQ(MemberNames(*item), (QStringList{"type", "key", "title", "description", "user", "password"}));
    EXPECT_NE(item->ItemByName(u"key")->AsString(), CallerKey);
    EXPECT_EQ(item->ItemByName(u"key")->AsString().size(), 38);
    EXPECT_EQ(item->ItemByName(u"title")->AsString(), QString()); // a card may have no name
    EXPECT_EQ(item->ItemByName(u"user")->AsString(), QStringLiteral(" administrator "));
    EXPECT_EQ(item->ItemByName(u"password")->AsString(), EncryptPassword(QStringLiteral("Pa55word")));
    EXPECT_EQ(item->ItemByName(u"description")->AsString(), QStringLiteral("domain admin"));
}

TEST(IdCardEditor, EditingShowsTheCardAndKeepsItsKey)
{
    auto item = ParseJson(R"({"key":"{AAAAAAAA-0000-0000-0000-000000000000}","type":1,"title":"Ops",
        "description":"d","user":"ops","password":""})");
    item->ItemByName(u"password")->SetAsString(EncryptPassword(QStringLiteral("old")));
    WhenDialogShown([](QDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("修改"));
        auto *name = Child<QLineEdit>(dialog, "edtName");
        EXPECT_EQ(name->selectedText(), QStringLiteral("Ops"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtPassword")->text(), QStringLiteral("old"));
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("Operators"));
        TypeInto(dialog, "edtPassword", QStringLiteral("new"));
        PressKey(dialog, Qt::Key_Enter);
    });
    ASSERT_TRUE(ShowIDCardEditor(nullptr, *item, IdCardEdit));
    EXPECT_EQ(item->ItemByName(u"key")->AsString(), QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000000}"));
    EXPECT_EQ(item->ItemByName(u"title")->AsString(), QStringLiteral("Operators"));
    EXPECT_EQ(item->ItemByName(u"password")->AsString(), EncryptPassword(QStringLiteral("new")));
}

TEST(IdCardEditor, CancelLeavesTheCardAlone)
{
    auto item = ParseJson(R"({"key":"{AAAAAAAA-0000-0000-0000-000000000000}","type":1,"title":"Ops"})");
    const QString before = item->AsJson();
    WhenDialogShown([](QDialog *dialog) {
        TypeInto(dialog, "edtUser", QStringLiteral("x"));
        PressKey(dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowIDCardEditor(nullptr, *item, IdCardEdit));
    EXPECT_EQ(item->AsJson(), before);
}

TEST(IdCardEditor, FillAndStoreWithoutShowing)
{
    auto item = ParseJson(R"({"key":"{AAAAAAAA-0000-0000-0000-000000000000}","type":1})");
    TfrmCard editor;
    editor.FillFromItem(*item);
    EXPECT_TRUE(editor.IsEditMode());
    EXPECT_EQ(Child<QLineEdit>(&editor, "edtUser")->text(), QString());
    Child<QLineEdit>(&editor, "edtUser")->setText(QStringLiteral("u"));
    editor.StoreToItem(*item);
    EXPECT_EQ(MemberNames(*item), (QStringList{"key", "type", "title", "description", "user", "password"}));
    EXPECT_EQ(item->ItemByName(u"password")->AsString(), QString());
}

} // namespace
