#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TPingThread;

enum class JsonType : std::uint8_t { Unset, Null, String, Integer, Float, Boolean, Array, Object };

// One value of the database document. Objects keep their members in the
// order they were added; that order is the stored order and the order the
// tree shows. Every value knows its parent and, inside an object, its name.
// Values are owned by their parent; a root is owned by whoever made it.
//
// Reads that cannot be satisfied throw JsonError; so do impossible moves
// and syntax errors in Parse.
class JsonValue {
public:
    JsonValue();
    explicit JsonValue(JsonType type);
    ~JsonValue();
    JsonValue(const JsonValue &) = delete;
    JsonValue &operator=(const JsonValue &) = delete;

    // Values come from a pool of their own: a large database is hundreds
    // of thousands of small values, made and destroyed together.
    static void *operator new(std::size_t size);
    static void operator delete(void *pointer, std::size_t size) noexcept;

    // Shape
    JsonType type() const { return m_type; }
    bool isUnset() const { return m_type == JsonType::Unset; }
    bool isNull() const { return m_type == JsonType::Null; }
    bool isNullOrUnset() const { return m_type == JsonType::Null || m_type == JsonType::Unset; }
    bool isString() const { return m_type == JsonType::String; }
    bool isArray() const { return m_type == JsonType::Array; }
    bool isObject() const { return m_type == JsonType::Object; }
    bool isContainer() const { return isArray() || isObject(); }
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    JsonValue *parent() const { return m_parent; }

    // Children, in order.
    int Count() const { return int(m_children.size()); }
    JsonValue *Items(int index) const { return m_children[std::size_t(index)].get(); }
    auto begin() const { return m_children.begin(); }
    auto end() const { return m_children.end(); }

    // Lookups
    JsonValue *ForcePath(QStringView path);
    JsonValue *ItemByName(QStringView name) const;
    JsonValue *ItemByPath(QStringView path) const;
    int IndexOf(QStringView name) const;
    int ItemIndex() const;

    // Reads
    QString AsString() const;
    qint64 AsInteger() const;
    bool AsBoolean() const;
    double AsFloat() const;
    QString AsJson() const;

    // Reads with a default; never create anything.
    qint64 IntByName(QStringView name, qint64 defaultValue) const;
    qint64 IntByPath(QStringView path, qint64 defaultValue) const;
    bool BoolByName(QStringView name, bool defaultValue) const;
    bool BoolByPath(QStringView path, bool defaultValue) const;
    QString ValueByName(QStringView name, const QString &defaultValue) const;

    // Writes replace value and type; a container loses its children.
    void SetAsString(const QString &text);
    void SetAsInteger(qint64 number);
    void SetAsBoolean(bool flag);
    void SetAsFloat(double number);
    void SetNull();
    void SetAsObject();
    void SetAsArray();

    // Structure
    JsonValue *Add(std::unique_ptr<JsonValue> child);
    JsonValue *Add(const QString &name, std::unique_ptr<JsonValue> child);
    JsonValue *Add(const QString &name, JsonType type = JsonType::Unset);
    JsonValue *AddArray(const QString &name);
    JsonValue *AddObject(const QString &name);
    void MoveTo(JsonValue *newParent, int index);
    void Delete(int index);
    // Takes this value out of its parent and destroys it; throws on a root.
    void Delete();
    std::unique_ptr<JsonValue> Remove(int index);
    // Takes this value out of its parent and hands it over.
    std::unique_ptr<JsonValue> Detach();
    std::unique_ptr<JsonValue> Copy() const;
    void Clear();

    // Text form
    void Parse(QStringView text);
    void ParseUtf8(QByteArrayView utf8);
    bool TryParse(QStringView text);
    bool TryParseUtf8(QByteArrayView utf8);
    // The text form in UTF-8, without building a QString first.
    QByteArray AsJsonUtf8() const;
    // Appends the text form in UTF-8 to out (which the caller may have sized).
    void AppendJsonUtf8(QByteArray &out) const;

    // The server's ping thread; never stored, never copied.
    TPingThread *PingThd = nullptr;

private:
    friend class JsonSaxBuilder;
    void becomeContainer(JsonType type);
    void takeIntoThis(std::unique_ptr<JsonValue> child, int index);
    bool isAncestorOf(const JsonValue *value) const;
    JsonValue *findChild(QStringView name) const;
    JsonValue *arrayElement(QStringView bracketed) const;

    JsonType m_type = JsonType::Unset;
    bool m_bool = false;
    JsonValue *m_parent = nullptr;
    qint64 m_int = 0;
    double m_float = 0;
    QString m_name;
    QString m_text;
    std::vector<std::unique_ptr<JsonValue>> m_children;
};

// Splits a path at ".", "/" and "\"; empty names are skipped.
std::vector<QStringView> SplitJsonPath(QStringView path);
