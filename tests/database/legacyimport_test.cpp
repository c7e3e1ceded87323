// The one-time takeover of SvrList.ini and SvrList.json.
#include "common/tarvixerror.h"
#include "database/ansicodepage.h"
#include "database/databasestore.h"
#include "database/legacyinireader.h"
#include "database/passwordscrambler.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QRegularExpression kGuid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));

// Writes ini into dir as SvrList.ini before the store loads, so Load sees the legacy list. The
// store is returned on the heap so that callers can still read FQJson afterwards.
std::unique_ptr<DatabaseStore> loadWithIni(const TempAppDir &dir, const QByteArray &ini)
{
    dir.write(QStringLiteral("SvrList.ini"), ini);
    auto store = std::make_unique<DatabaseStore>(dir.path());
    store->Load();
    return store;
}

// "title" texts of the Connections section's entries; folders as
// "title[child titles]".
QString outline(const DatabaseStore &store)
{
    QStringList parts;
    for (const auto &entry : *store.FQJson()->ItemByPath(u"Connections.data")) {
        QString text = entry->ValueByName(u"title", QString());
        // In these tests, type 3 marks a folder, and its own data array holds the children. For
        // example, folder A holding b1 renders as A[b1], and an empty folder renders as A[].
        if (entry->IntByName(u"type", 0) == 3) {
            QStringList children;
            for (const auto &child : *entry->ItemByName(u"data"))
                children << child->ValueByName(u"title", QString());
            text += u'[' + children.join(u',') + u']';
        }
        parts << text;
    }
    // Parts are joined with single spaces, so an empty section gives an empty string, which the
    // no-servers cases expect.
    return parts.join(u' ');
}

// Builds one ServerItem section with CRLF line ends. extra is appended raw and must bring its own
// CRLF; for example, server(0, "a") yields the section header, then server=a and CRLF, and nothing
// else.
QByteArray server(int n, const char *host, const char *extra = "")
{
    return QByteArray("[ServerItem") + QByteArray::number(n) + "]\r\nserver=" + host + "\r\n" + extra;
}

} // namespace

// One import case: name becomes the test's suffix, and outline is the expected result of outline()
// after loading ini.
struct IniCase {
    const char *name;
    QByteArray ini;
    const char *outline;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const IniCase &c, std::ostream *os)
{
    *os << c.name;
}

// The parameterized fixture. Its cases come from the instantiation below, one run per IniCase.
class LegacyIni : public testing::TestWithParam<IniCase> {};

TEST_P(LegacyIni, ConvertsIntoSectionAndFolders)
{
    TempAppDir dir;
    auto store = loadWithIni(dir, GetParam().ini);
    EXPECT_EQ(outline(*store), QString::fromUtf8(GetParam().outline));
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("SvrDB.json"))));
    // Comparing the bytes shows the import leaves SvrList.ini untouched rather than rewriting or
    // removing it.
    EXPECT_EQ(dir.read(QStringLiteral("SvrList.ini")), GetParam().ini) << "the old list is only read";
}

// The lambda turns each case's name into the test suffix, so names must stay unique and made only
// of letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyIni,
    testing::Values(
        IniCase{"missing_numbers_are_skipped",
                "[MISC]\r\nMaxServerId=2\r\n" + server(0, "a") + server(2, "c"), "a c"},
        IniCase{"unknown_group_and_no_group_stand_in_the_section",
                "[MISC]\r\nMaxServerId=1\r\n" + server(0, "a", "GroupId=-1\r\n") + server(1, "b", "GroupId=7\r\n"),
                "a b"},
        IniCase{"every_group_becomes_a_folder_and_no_ungrouped_servers",
                "[MISC]\r\nMaxGroupID=1\r\nMaxServerId=0\r\n[GroupItem0]\r\nGroupName=A\r\n[GroupItem1]\r\n"
                "GroupName=B\r\n" + server(0, "b1", "GroupId=1\r\n"),
                "A[] B[b1]"},
        IniCase{"two_groups_of_one_name_fill_the_first",
                "[MISC]\r\nMaxGroupID=1\r\nMaxServerId=1\r\n[GroupItem0]\r\nGroupName=Web\r\n[GroupItem1]\r\n"
                "GroupName=Web\r\n" + server(0, "w0", "GroupId=0\r\n") + server(1, "w1", "GroupId=1\r\n"),
                "Web[w0,w1] Web[]"},
        IniCase{"ungrouped_first_then_groups_in_number_order",
                "[misc]\r\nmaxgroupid=1\r\nmaxserverid=2\r\n[groupitem1]\r\ngroupname=Second\r\n[GroupItem0]\r\n"
                "GroupName=First\r\n" + server(0, "s", "GroupId=1\r\n") + server(1, "f", "GroupId=0\r\n") +
                    server(2, "u"),
                "u First[f] Second[s]"},
        IniCase{"no_servers_gives_the_first_start_sections", "[MISC]\r\nMaxGroupID=0\r\n[GroupItem0]\r\nGroupName=A\r\n",
                ""},
        IniCase{"negative_maximum_reads_nothing", "[MISC]\r\nMaxServerId=-1\r\n" + server(0, "a"), ""},
        IniCase{"gbk_group_names",
                "[MISC]\r\nMaxServerId=0\r\n[GroupItem0]\r\nGroupName=" + AnsiCodePage::FromUnicode(QStringLiteral("机房")) +
                    "\r\n" + server(0, "a", "GroupId=0\r\n"),
                "机房[a]"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LegacyIni, ServerRecordsKeepTheirValuesAndGetNewKeysAndScrambledPasswords)
{
    TempAppDir dir;
    // The spaces around host0 test trimming, and the password is put into the scrambled form the
    // import reads. ServerItem1 sets only server and fullscreen, so it tests the defaults.
    const QByteArray ini = "[MISC]\r\nMaxServerId=1\r\n"
                           "[ServerItem0]\r\nserver = host0 \r\nport=3390\r\ndomain=CORP\r\nuser=admin\r\npassword=" +
                           EncryptPassword(QStringLiteral("s3cret")).toLatin1() +
                           "\r\nwidth=800\r\nheight=600\r\nfullscreen=1\r\ncolordeepth=16\r\ndescription=\"first\"\r\n"
                           "[ServerItem1]\r\nserver=host1\r\nfullscreen=0\r\n";
    auto store = loadWithIni(dir, ini);
    const JsonValue *data = store->FQJson()->ItemByPath(u"Connections.data");
    // MaxServerId=1 means items 0 and 1 are read, so there are exactly two entries.
    ASSERT_EQ(data->Count(), 2);
    const JsonValue *first = data->Items(0);
    QStringList names;
    for (const auto &member : *first)
        names << member->name();
    // The member order is fixed and is not the ini's order, since user comes before port here.
    // key, type and title come last.
    EXPECT_EQ(names.join(u','), QStringLiteral("server,user,port,domain,password,width,height,fullscreen,colordeepth,"
                                               "description,key,type,title"));
    EXPECT_EQ(first->ValueByName(u"server", {}), QStringLiteral("host0"));
    EXPECT_EQ(first->ValueByName(u"title", {}), QStringLiteral("host0"));
    EXPECT_EQ(first->IntByName(u"port", 0), 3390);
    // Decrypting the stored value gives back the plain text, so the stored password is in the form
    // DecryptPassword reads.
    EXPECT_EQ(DecryptPassword(first->ValueByName(u"password", {})), QStringLiteral("s3cret"));
    EXPECT_EQ(first->IntByName(u"type", 0), 2);
    EXPECT_TRUE(first->BoolByName(u"fullscreen", false));
    EXPECT_EQ(first->ValueByName(u"description", {}), QStringLiteral("first"));
    EXPECT_TRUE(kGuid.match(first->ValueByName(u"key", {})).hasMatch());

    const JsonValue *second = data->Items(1);
    EXPECT_FALSE(second->BoolByName(u"fullscreen", true));
    // These are the defaults for a server that set none: port 3389, 1024 by 768, and colour depth
    // 24.
    EXPECT_EQ(second->IntByName(u"port", 0), 3389);
    EXPECT_EQ(second->IntByName(u"width", 0), 1024);
    EXPECT_EQ(second->IntByName(u"height", 0), 768);
    EXPECT_EQ(second->IntByName(u"colordeepth", 0), 24);
    // A default of x would show a missing member, so the empty result means password is written
    // even when the ini has none.
    EXPECT_EQ(second->ValueByName(u"password", QStringLiteral("x")), QString());
    // Each server gets its own generated key.
    EXPECT_NE(second->ValueByName(u"key", {}), first->ValueByName(u"key", {}));
}

TEST(LegacyIni, WithoutMiscServerZeroIsReadAndAMissingFullscreenIsFalse)
{
    IniFile ini;
    // The reader is driven directly on parsed text without a store, and LF-only line ends are
    // accepted here.
    ini.ParseText(QStringLiteral("[ServerItem0]\nserver=a\n[ServerItem1]\nserver=b\n"));
    LegacyIniReader reader(std::move(ini));
    // Without a MISC section the maximum is 0, so only ServerItem0 is read and ServerItem1 is
    // ignored.
    ASSERT_EQ(reader.GetSvrList().size(), 1u) << "MaxServerId defaults to 0";
    EXPECT_FALSE(reader.GetSvrList()[0].ClntSett.FullScreen);
    // A server with no GroupId gets -1, and looking up a group number that does not exist returns
    // the star group.
    EXPECT_EQ(reader.GetSvrList()[0].Group.GroupId, -1);
    EXPECT_EQ(reader.FindSvrGroup(3).GroupName, QStringLiteral("*"));
}

TEST(LegacyIni, APasswordNotInScrambledFormStopsEverythingAndWritesNothing)
{
    TempAppDir dir;
    // ZZ is not in the scrambled form, so Load throws ConvertError. The missing SvrDB.json shows
    // that a failed takeover writes nothing.
    dir.write(QStringLiteral("SvrList.ini"), "[MISC]\r\nMaxServerId=0\r\n[ServerItem0]\r\nserver=a\r\npassword=ZZ\r\n");
    DatabaseStore store(dir.path());
    EXPECT_THROW(store.Load(), ConvertError);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("SvrDB.json"))));
}

TEST(LegacyIni, AnUnreadableListIsAnErrorNotAnEmptyList)
{
    TempAppDir dir;
    // A directory under the list's name exists but cannot be read as a file. Load must throw
    // rather than treat it as an empty list.
    QDir(dir.path()).mkdir(QStringLiteral("SvrList.ini"));
    DatabaseStore store(dir.path());
    EXPECT_THROW(store.Load(), TarvixError);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("SvrDB.json"))));
}

TEST(LegacyIni, EmptyListGivesExactlyTheFirstStartDocument)
{
    TempAppDir withIni;
    // MaxServerId=-1 reads no servers, so the SvrDB.json written must equal, byte for byte, what a
    // first start without any list writes.
    loadWithIni(withIni, "[MISC]\r\nMaxServerId=-1\r\n");
    TempAppDir fresh;
    DatabaseStore(fresh.path()).Load();
    EXPECT_EQ(withIni.read(QStringLiteral("SvrDB.json")), fresh.read(QStringLiteral("SvrDB.json")));
}

TEST(LegacyListJson, StarServersGoIntoTheSectionOtherGroupsIntoFolders)
{
    TempAppDir dir;
    // The star group holds servers without a group and goes straight into the section, while Web
    // becomes a folder. Its servers lack key and password.
    dir.write(QStringLiteral("SvrList.json"),
              "{\"*\":[{\"server\":\"u1\",\"password\":\"pw\",\"key\":\"old\"}],"
              "\"Web\":[{\"server\":\"w1\",\"user\":\"x\"},{\"server\":\"w2\"}]}");
    DatabaseStore store(dir.path());
    store.Load();
    EXPECT_EQ(outline(store), QStringLiteral("u1 Web[w1,w2]"));
    const JsonValue *u1 = store.FQJson()->ItemByPath(u"Connections.data.[0]");
    // An old key is replaced rather than kept.
    EXPECT_NE(u1->ValueByName(u"key", {}), QStringLiteral("old"));
    EXPECT_EQ(DecryptPassword(u1->ValueByName(u"password", {})), QStringLiteral("pw"));
    const JsonValue *web = store.FQJson()->ItemByPath(u"Connections.data.[1]");
    EXPECT_TRUE(kGuid.match(web->ValueByName(u"key", {})).hasMatch());
    // w1 had no password member, and the import adds an empty one.
    EXPECT_EQ(web->ItemByPath(u"data.[0].password")->AsString(), QString()) << "added when missing";
    // The import still builds the whole document around the section, and its first top-level
    // member is ID Cards.
    EXPECT_EQ(store.FQJson()->Items(0)->name(), QStringLiteral("ID Cards"));
}

TEST(LegacyListJson, AnArrayRootGivesFoldersWithoutTitle)
{
    TempAppDir dir;
    // A top-level array carries no group names, so each inner array becomes a folder with an empty
    // title: this input gives "[a] []".
    dir.write(QStringLiteral("SvrList.json"), "[[{\"server\":\"a\"}],[]]");
    DatabaseStore store(dir.path());
    store.Load();
    EXPECT_EQ(outline(store), QStringLiteral("[a] []"));
}

TEST(LegacyListJson, Utf16AndAnsiFilesWithoutMarkAreDetected)
{
    const QString text = QStringLiteral("{\"机房\":[{\"server\":\"a\"}]}");
    QByteArray utf16;
    // Builds little-endian UTF-16 without a byte-order mark by hand, writing the low byte and then
    // the high byte of each code unit.
    for (QChar c : text)
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // The same text as UTF-16, the ANSI code page and UTF-8, none with a mark, must each import to
    // the same outline.
    for (const QByteArray &bytes : {utf16, AnsiCodePage::FromUnicode(text), text.toUtf8()}) {
        TempAppDir dir;
        dir.write(QStringLiteral("SvrList.json"), bytes);
        DatabaseStore store(dir.path());
        store.Load();
        EXPECT_EQ(outline(store), QStringLiteral("机房[a]"));
    }
}

TEST(IniFile, SectionAndKeyNamesIgnoreCaseValuesAreTrimmed)
{
    IniFile ini;
    // The text covers a comment line, spaces around = and the value, a hex number, single quotes
    // around a value, a line without =, and a repeated key.
    ini.ParseText(QStringLiteral("; comment\r\n[Misc]\r\nMaxServerId = 0x10 \r\nname= 'quoted' \r\nBad\r\n"
                                 "[Other]\r\nname=second\r\nname=ignored\r\n"));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("MISC")));
    // 0x10 reads as 16, and section and key names match in any case.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("MISC"), QStringLiteral("maxserverid"), 0), 16);
    EXPECT_EQ(ini.ReadString(QStringLiteral("misc"), QStringLiteral("NAME"), {}), QStringLiteral("quoted"));
    // For a repeated key the first value wins.
    EXPECT_EQ(ini.ReadString(QStringLiteral("other"), QStringLiteral("name"), {}), QStringLiteral("second"));
    // A value that is not a number gives the default, 7.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("other"), QStringLiteral("name"), 7), 7);
    // A missing section gives the default value.
    EXPECT_EQ(ini.ReadString(QStringLiteral("none"), QStringLiteral("x"), QStringLiteral("d")), QStringLiteral("d"));
}
