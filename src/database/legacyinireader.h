#pragma once

#include <QHash>
#include <QString>

#include <vector>

struct TSvrGroup {
    int GroupId = -1;
    QString GroupName;
};

struct TClientSettings {
    QString Server;
    int Port = 3389;
    QString Domain;
    QString User;
    QString Password;
    int Width = 1024;
    int Height = 768;
    bool FullScreen = false;
    int ColorDepth = 24;
    QString Description;
};

struct TSvrItem {
    int Id = 0;
    TClientSettings ClntSett;
    TSvrGroup Group;
    QString Description;
};

using TSvrGroups = std::vector<TSvrGroup>;
using TSvrList = std::vector<TSvrItem>;

// A Windows INI file: [sections] and key=value lines; section and key names
// match regardless of case. Read once, as text in UTF-8 or the ANSI code page.
class IniFile {
public:
    // Throws TarvixError when the file cannot be read.
    explicit IniFile(const QString &path);
    // An empty file, to be filled with ParseText.
    IniFile();
    bool SectionExists(const QString &section) const;
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

    void ParseText(const QString &text);

private:
    QHash<QString, QHash<QString, QString>> m_sections;
};

// Reads the servers and groups of the oldest list file, SvrList.ini.
class LegacyIniReader {
public:
    // Throws TarvixError when the file cannot be read.
    explicit LegacyIniReader(const QString &iniPath);
    explicit LegacyIniReader(IniFile ini);

    const IniFile &GetSvrListIni() const { return m_ini; }
    void LoadSvrGroups();
    // Throws ConvertError when a stored password is not in scrambled form.
    void LoadSvrItems();
    const TSvrGroups &GetSvrGroups();
    const TSvrList &GetSvrList();
    TSvrGroup FindSvrGroup(int id);

private:
    IniFile m_ini;
    bool m_groupsLoaded = false;
    bool m_itemsLoaded = false;
    TSvrGroups m_groups;
    TSvrList m_items;
};
