#include "dialogtestsupport.h"

#include "database/passwordscrambler.h"
#include "dialogs/editordialogs.h"
#include "dialogs/frmedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace {

const char *const CallerKey = "{00000000-0000-0000-0000-000000000001}";

std::unique_ptr<JsonValue> NewServerItem()
{
    auto item = std::make_unique<JsonValue>(JsonType::Object);
    item->ForcePath(u"type")->SetAsInteger(2);
    item->ForcePath(u"key")->SetAsString(QString::fromLatin1(CallerKey));
    return item;
}

bool IsGuidKey(const QString &key)
{
    static const QRegularExpression form(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    return form.match(key).hasMatch();
}

TEST(ConnectionEditor, NewServerWithOnlyTheAddressStoresEveryDefault)
{
    auto item = NewServerItem();
    WhenDialogShown([](QDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("添加新服务器"));
        EXPECT_EQ(Child<QTabWidget>(dialog, "pgcntrl1")->currentIndex(), 0);
        EXPECT_FALSE(Child<QTabWidget>(dialog, "pgcntrl1")->isTabVisible(2));
        EXPECT_FALSE(Child<QSpinBox>(dialog, "spnWidth")->isEnabled());
        EXPECT_EQ(Child<QComboBox>(dialog, "cbbSize")->currentText(), QStringLiteral("1024x768"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtPwd")->echoMode(), QLineEdit::Password);
        TypeInto(dialog, "edtSvr", QStringLiteral("10.0.0.5"));
        PressKey(dialog, Qt::Key_Return);
    });
    ASSERT_TRUE(ShowConnectionEditor(nullptr, *item, QString()));

    const QStringList order = {"type", "key", "title", "server", "port", "user", "password", "width", "height",
                               "fullscreen", "colordeepth", "description", "diskdevices", "printers", "smardcards",
                               "serialports"};
    EXPECT_EQ(MemberNames(*item), order);
    EXPECT_NE(item->ValueByName(u"key", {}), QString::fromLatin1(CallerKey));
    EXPECT_TRUE(IsGuidKey(item->ValueByName(u"key", {})));
    EXPECT_EQ(item->ItemByName(u"title")->AsString(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(item->ItemByName(u"server")->AsString(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(item->ItemByName(u"port")->type(), JsonType::Integer);
    EXPECT_EQ(item->ItemByName(u"port")->AsInteger(), 3389);
    EXPECT_EQ(item->ItemByName(u"width")->AsInteger(), 1024);
    EXPECT_EQ(item->ItemByName(u"height")->AsInteger(), 768);
    EXPECT_EQ(item->ItemByName(u"fullscreen")->type(), JsonType::Boolean);
    EXPECT_FALSE(item->ItemByName(u"fullscreen")->AsBoolean());
    EXPECT_EQ(item->ItemByName(u"colordeepth")->AsInteger(), 24);
    for (const char16_t *text : {u"user", u"password", u"description"})
        EXPECT_EQ(item->ItemByName(text)->AsString(), QString()) << QString::fromUtf16(text).toStdString();
    for (const char16_t *flag : {u"diskdevices", u"printers", u"smardcards", u"serialports"})
        EXPECT_FALSE(item->ItemByName(flag)->AsBoolean());
}

TEST(ConnectionEditor, BlankServerIsRefusedUntilOneIsTyped)
{
    ScriptedBoxes boxes;
    auto item = NewServerItem();
    WhenDialogShown([&boxes](QDialog *dialog) {
        auto *tabs = Child<QTabWidget>(dialog, "pgcntrl1");
        PressKey(dialog, Qt::Key_Return);
        EXPECT_EQ(boxes.TakeTexts(), QStringList{QStringLiteral("服务器空,请添加")});
        EXPECT_TRUE(dialog->isVisible());

        TypeInto(dialog, "edtSvr", QStringLiteral("   "));
        tabs->setCurrentIndex(1);
        Child<QCheckBox>(dialog, "chkFullScr")->setFocus();
        PressKey(dialog, Qt::Key_Enter);
        EXPECT_EQ(boxes.TakeTexts(), QStringList{QStringLiteral("服务器空,请添加")});
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_EQ(dialog->focusWidget(), Child<QLineEdit>(dialog, "edtSvr"));

        TypeInto(dialog, "edtSvr", QStringLiteral(" host.example "));
        TypeInto(dialog, "edtUser", QStringLiteral("  admin "));
        TypeInto(dialog, "edtTitle", QStringLiteral("Web 1"));
        PressKey(dialog, Qt::Key_Return);
    });
    ASSERT_TRUE(ShowConnectionEditor(nullptr, *item, QString()));
    EXPECT_TRUE(boxes.TakeTexts().isEmpty());
    EXPECT_EQ(item->ItemByName(u"server")->AsString(), QStringLiteral(" host.example "));
    EXPECT_EQ(item->ItemByName(u"user")->AsString(), QStringLiteral("admin"));
    EXPECT_EQ(item->ItemByName(u"title")->AsString(), QStringLiteral("Web 1"));
}

TEST(ConnectionEditor, EscapeCancelsFromAnyControlAndLeavesTheItemAlone)
{
    ScriptedBoxes boxes;
    for (const char *focused : {"edtSvr", "spnPort", "chkFullScr", "cbbColors", "btnOK"}) {
        auto item = NewServerItem();
        const QString before = item->AsJson();
        WhenDialogShown([focused](QDialog *dialog) {
            TypeInto(dialog, "edtSvr", QStringLiteral("10.0.0.9"));
            Child<QTabWidget>(dialog, "pgcntrl1")->setCurrentIndex(focused[0] == 'c' ? 1 : 0);
            Child<QWidget>(dialog, focused)->setFocus();
            PressKey(dialog, Qt::Key_Escape);
        });
        EXPECT_FALSE(ShowConnectionEditor(nullptr, *item, QString())) << focused;
        EXPECT_EQ(item->AsJson(), before) << focused;
    }
    EXPECT_TRUE(boxes.TakeTexts().isEmpty());
}

TEST(ConnectionEditor, EnterInAFocusedSpinFieldOrCheckBoxConfirms)
{
    for (const char *focused : {"spnPort", "chkFullScr", "btnCancel"}) {
        auto item = NewServerItem();
        WhenDialogShown([focused](QDialog *dialog) {
            TypeInto(dialog, "edtSvr", QStringLiteral("10.0.0.9"));
            if (QByteArray(focused) == "chkFullScr")
                Child<QTabWidget>(dialog, "pgcntrl1")->setCurrentIndex(1);
            Child<QWidget>(dialog, focused)->setFocus();
            PressKey(dialog, Qt::Key_Return);
        });
        EXPECT_TRUE(ShowConnectionEditor(nullptr, *item, QString())) << focused;
    }
}

TEST(ConnectionEditor, PasswordIsStoredScrambledAndShownInClearWhenEditing)
{
    auto item = NewServerItem();
    WhenDialogShown([](QDialog *dialog) {
        TypeInto(dialog, "edtSvr", QStringLiteral("10.0.0.5"));
        TypeInto(dialog, "edtPwd", QStringLiteral(" s3cret! "));
        PressKey(dialog, Qt::Key_Return);
    });
    ASSERT_TRUE(ShowConnectionEditor(nullptr, *item, QString()));
    EXPECT_EQ(item->ItemByName(u"password")->AsString(), EncryptPassword(QStringLiteral(" s3cret! ")));
    EXPECT_NE(item->ItemByName(u"password")->AsString(), QStringLiteral(" s3cret! "));

    TfrmEdit editor;
    editor.FillFromItem(*item);
    EXPECT_EQ(Child<QLineEdit>(&editor, "edtPwd")->text(), QStringLiteral(" s3cret! "));
}

TEST(ConnectionEditor, PasswordThatTheScrambledFormCannotHoldIsRefused)
{
    ScriptedBoxes boxes;
    TfrmEdit editor;
    Child<QLineEdit>(&editor, "edtSvr")->setText(QStringLiteral("10.0.0.5"));
    Child<QLineEdit>(&editor, "edtPwd")->setText(QStringLiteral("密码1"));
    editor.accept();
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    ASSERT_EQ(boxes.TakeTexts().size(), 1);
    Child<QLineEdit>(&editor, "edtPwd")->setText(QStringLiteral("pässwörd"));
    editor.accept();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.TakeTexts().isEmpty());
}

TEST(ConnectionEditor, EditingFillsEveryFieldAndKeepsTheKey)
{
    auto item = ParseJson(R"({"type":2,"key":"{11111111-2222-3333-4444-555555555555}","title":"Mail",
        "server":"mail.lan","port":3390,"user":"ops","password":"","width":1280,"height":1024,
        "fullscreen":false,"colordeepth":16,"description":"rack 4","diskdevices":true,"printers":false,
        "smardcards":true,"serialports":false,"connected":false})");
    item->ItemByName(u"password")->SetAsString(EncryptPassword(QStringLiteral("pw")));

    WhenDialogShown([](QDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("修改"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtTitle")->text(), QStringLiteral("Mail"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtSvr")->text(), QStringLiteral("mail.lan"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtUser")->text(), QStringLiteral("ops"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtPwd")->text(), QStringLiteral("pw"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtDesc")->text(), QStringLiteral("rack 4"));
        EXPECT_EQ(Child<QSpinBox>(dialog, "spnPort")->value(), 3390);
        EXPECT_EQ(Child<QSpinBox>(dialog, "spnWidth")->value(), 1280);
        EXPECT_EQ(Child<QSpinBox>(dialog, "spnHeight")->value(), 1024);
        EXPECT_EQ(Child<QComboBox>(dialog, "cbbSize")->currentText(), QStringLiteral("1024x768"));
        EXPECT_EQ(Child<QComboBox>(dialog, "cbbColors")->currentText(), QStringLiteral("高彩色 (16 bit)"));
        EXPECT_TRUE(Child<QCheckBox>(dialog, "chkDiskDevices")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(dialog, "chkSmartCards")->isChecked());
        TypeInto(dialog, "edtDesc", QStringLiteral("rack 5"));
        PressKey(dialog, Qt::Key_Return);
    });
    ASSERT_TRUE(ShowConnectionEditor(nullptr, *item, QStringLiteral("mail.lan")));
    EXPECT_EQ(item->ItemByName(u"key")->AsString(), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_EQ(item->ItemByName(u"description")->AsString(), QStringLiteral("rack 5"));
    EXPECT_EQ(item->ItemByName(u"width")->AsInteger(), 1280);
    EXPECT_EQ(item->ItemByName(u"colordeepth")->AsInteger(), 16);
    EXPECT_TRUE(item->ItemByName(u"diskdevices")->AsBoolean());
    EXPECT_TRUE(item->ItemByName(u"smardcards")->AsBoolean());
    EXPECT_EQ(item->ItemByName(u"password")->AsString(), EncryptPassword(QStringLiteral("pw")));
    EXPECT_EQ(MemberNames(*item).last(), QStringLiteral("connected"));
}

TEST(ConnectionEditor, EditingAnItemWithoutOptionalMembersShowsTheEditorDefaults)
{
    auto item = ParseJson(R"({"type":2,"key":"{11111111-2222-3333-4444-555555555555}","server":"h"})");
    TfrmEdit editor;
    editor.FillFromItem(*item);
    EXPECT_EQ(Child<QSpinBox>(&editor, "spnPort")->value(), 3389);
    EXPECT_TRUE(Child<QCheckBox>(&editor, "chkFullScr")->isChecked());
    EXPECT_FALSE(Child<QComboBox>(&editor, "cbbSize")->isEnabled());
    EXPECT_EQ(Child<QComboBox>(&editor, "cbbColors")->currentIndex(), -1);
    EXPECT_EQ(MemberNames(*item), (QStringList{"type", "key", "server"}));

    editor.StoreToItem(*item);
    EXPECT_TRUE(item->ItemByName(u"fullscreen")->AsBoolean());
    EXPECT_EQ(item->ItemByName(u"key")->AsString(), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_EQ(item->ItemByName(u"title")->AsString(), QStringLiteral("h"));
}

TEST(ConnectionEditor, ColourDepthOutsideTheListIsKeptWhenNoEntryIsChosen)
{
    auto item = ParseJson(R"({"type":2,"key":"{11111111-2222-3333-4444-555555555555}","server":"h","colordeepth":12})");
    TfrmEdit editor;
    editor.FillFromItem(*item);
    EXPECT_EQ(Child<QComboBox>(&editor, "cbbColors")->currentIndex(), -1);
    editor.StoreToItem(*item);
    EXPECT_EQ(item->ItemByName(u"colordeepth")->AsInteger(), 12);
}

TEST(ConnectionEditor, CancellingAnEditLeavesTheItemAlone)
{
    auto item = ParseJson(R"({"type":2,"key":"{11111111-2222-3333-4444-555555555555}","server":"h"})");
    const QString before = item->AsJson();
    WhenDialogShown([](QDialog *dialog) {
        TypeInto(dialog, "edtSvr", QStringLiteral("other"));
        QTest::mouseClick(Child<QWidget>(dialog, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(ShowConnectionEditor(nullptr, *item, QStringLiteral("h")));
    EXPECT_EQ(item->AsJson(), before);
}

TEST(ConnectionEditor, SizeListDrivesTheSpinFields)
{
    TfrmEdit editor;
    auto *sizes = Child<QComboBox>(&editor, "cbbSize");
    auto *width = Child<QSpinBox>(&editor, "spnWidth");
    auto *height = Child<QSpinBox>(&editor, "spnHeight");
    ASSERT_EQ(sizes->count(), 7);

    sizes->setCurrentIndex(sizes->findText(QStringLiteral("使用全局设置")));
    EXPECT_EQ(width->value(), 0);
    EXPECT_EQ(height->value(), 0);
    EXPECT_FALSE(width->isEnabled());

    sizes->setCurrentIndex(sizes->findText(QStringLiteral("自定义尺寸")));
    EXPECT_TRUE(width->isEnabled());
    EXPECT_TRUE(height->isEnabled());
    width->setValue(1500);
    height->setValue(900);
    auto item = NewServerItem();
    Child<QLineEdit>(&editor, "edtSvr")->setText(QStringLiteral("h"));
    editor.StoreToItem(*item);
    EXPECT_EQ(item->ItemByName(u"width")->AsInteger(), 1500);
    EXPECT_EQ(item->ItemByName(u"height")->AsInteger(), 900);

    sizes->setCurrentIndex(sizes->findText(QStringLiteral("800x600")));
    EXPECT_FALSE(width->isEnabled());
    EXPECT_FALSE(height->isEnabled());
    EXPECT_EQ(width->value(), 800);
    EXPECT_EQ(height->value(), 600);
}

TEST(ConnectionEditor, FullScreenBoxDisablesOnlyTheSizeList)
{
    TfrmEdit editor;
    auto *sizes = Child<QComboBox>(&editor, "cbbSize");
    sizes->setCurrentIndex(sizes->findText(QStringLiteral("自定义尺寸")));
    Child<QCheckBox>(&editor, "chkFullScr")->setChecked(true);
    EXPECT_FALSE(sizes->isEnabled());
    EXPECT_TRUE(Child<QSpinBox>(&editor, "spnWidth")->isEnabled());
    Child<QCheckBox>(&editor, "chkFullScr")->setChecked(false);
    EXPECT_TRUE(sizes->isEnabled());
}

TEST(ConnectionEditor, DamagedStoredPasswordIsKeptUntilANewOneIsTyped)
{
    auto item = ParseJson(R"({"type":2,"key":"{11111111-2222-3333-4444-555555555555}","server":"h","password":"ZZ"})");
    WhenDialogShown([](QDialog *dialog) {
        auto *field = Child<QLineEdit>(dialog, "edtPwd");
        EXPECT_EQ(field->text(), QString());
        EXPECT_FALSE(field->placeholderText().isEmpty());
        PressKey(dialog, Qt::Key_Return);
    });
    ASSERT_TRUE(ShowConnectionEditor(nullptr, *item, QStringLiteral("h")));
    EXPECT_EQ(item->ItemByName(u"password")->AsString(), QStringLiteral("ZZ"));

    WhenDialogShown([](QDialog *dialog) {
        TypeInto(dialog, "edtPwd", QStringLiteral("fresh"));
        PressKey(dialog, Qt::Key_Return);
    });
    ASSERT_TRUE(ShowConnectionEditor(nullptr, *item, QStringLiteral("h")));
    EXPECT_EQ(item->ItemByName(u"password")->AsString(), EncryptPassword(QStringLiteral("fresh")));
}

} // namespace
