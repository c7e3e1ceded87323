#include "database/jsonvalue.h"

#include "common/tarvixerror.h"

#include <QLocale>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString formatFloat(double number)
{
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

// Integral part of the number a text spells, the way a string member reads
// as an integer.
bool textToInteger(const QString &text, qint64 &out)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    out = trimmed.toLongLong(&ok);
    if (ok)
        return true;
    const double d = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return false;
    out = qint64(std::trunc(d));
    return true;
}

bool textToBoolean(const QString &text, bool &out)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        out = true;
        return true;
    }
    if (trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        out = false;
        return true;
    }
    bool ok = false;
    const double d = trimmed.toDouble(&ok);
    if (!ok)
        return false;
    out = d != 0;
    return true;
}

QString typeName(JsonType type)
{
    switch (type) {
    case JsonType::Unset: return QStringLiteral("an unset value");
    case JsonType::Null: return QStringLiteral("null");
    case JsonType::String: return QStringLiteral("a string");
    case JsonType::Integer: return QStringLiteral("an integer");
    case JsonType::Float: return QStringLiteral("a number");
    case JsonType::Boolean: return QStringLiteral("a boolean");
    case JsonType::Array: return QStringLiteral("an array");
    case JsonType::Object: return QStringLiteral("an object");
    }
    return {};
}

[[noreturn]] void failRead(const JsonValue &value, const char *as)
{
    throw JsonError(QStringLiteral("\"%1\" is %2 and cannot be read as %3")
                        .arg(value.name(), typeName(value.type()), QLatin1String(as)));
}

// --- text form ---------------------------------------------------------

void appendIndent(QByteArray &out, int level)
{
    out.append(level * 2, ' ');
}

void appendEscaped(QByteArray &out, const QString &text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    const char *p = utf8.constData();
    const char *end = p + utf8.size();
    const char *runStart = p;
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(runStart, p - runStart);
        runStart = p + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out.append(buf);
        }
        }
    }
    out.append(runStart, end - runStart);
    out.append('"');
}

void appendValue(QByteArray &out, const JsonValue &value, int level);

void appendObject(QByteArray &out, const JsonValue &value, int level)
{
    out.append("{\r\n");
    bool first = true;
    for (const auto &member : value) {
        if (!first)
            out.append(",\r\n");
        first = false;
        appendIndent(out, level + 1);
        appendEscaped(out, member->name());
        out.append(':');
        appendValue(out, *member, level + 1);
    }
    out.append("\r\n");
    appendIndent(out, level);
    out.append('}');
}

void appendArray(QByteArray &out, const JsonValue &value, int level)
{
    out.append('[');
    bool first = true;
    bool anyContainer = false;
    for (const auto &element : value) {
        if (!first)
            out.append(',');
        first = false;
        if (element->isContainer()) {
            anyContainer = true;
            out.append("\r\n");
            appendIndent(out, level + 1);
        }
        appendValue(out, *element, level + 1);
    }
    if (anyContainer) {
        out.append("\r\n");
        appendIndent(out, level);
    }
    out.append(']');
}

void appendValue(QByteArray &out, const JsonValue &value, int level)
{
    switch (value.type()) {
    case JsonType::Unset:
    case JsonType::Null: out.append("null"); break;
    case JsonType::String: appendEscaped(out, value.AsString()); break;
    case JsonType::Integer: out.append(QByteArray::number(value.AsInteger())); break;
    case JsonType::Float:
        // JSON has no spelling for infinities and NaN; null keeps the file readable.
        if (std::isfinite(value.AsFloat()))
            out.append(formatFloat(value.AsFloat()).toLatin1());
        else
            out.append("null");
        break;
    case JsonType::Boolean: out.append(value.AsBoolean() ? "true" : "false"); break;
    case JsonType::Array: appendArray(out, value, level); break;
    case JsonType::Object: appendObject(out, value, level); break;
    }
}

} // namespace

// --- reading through the SAX interface ------------------------------------

class JsonSaxBuilder {
public:
    // Deeper texts are refused: values are destroyed, copied and written
    // recursively, and a database never nests beyond a handful of levels.
    static constexpr std::size_t MaxDepth = 512;

    explicit JsonSaxBuilder(JsonValue &root) : m_root(root) {}
    bool tooDeep() const { return m_tooDeep; }

    bool Null() { return scalar(JsonType::Null); }
    bool Bool(bool b)
    {
        JsonValue *v = scalar(JsonType::Boolean);
        v->m_bool = b;
        return true;
    }
    bool Int(int i) { return setInt(i); }
    bool Uint(unsigned u) { return setInt(u); }
    bool Int64(int64_t i) { return setInt(i); }
    bool Uint64(uint64_t u)
    {
        if (u > uint64_t(std::numeric_limits<qint64>::max()))
            return Double(double(u));
        return setInt(qint64(u));
    }
    bool Double(double d)
    {
        JsonValue *v = scalar(JsonType::Float);
        v->m_float = d;
        return true;
    }
    bool RawNumber(const char *, rapidjson::SizeType, bool) { return false; }
    bool String(const char *str, rapidjson::SizeType length, bool)
    {
        JsonValue *v = scalar(JsonType::String);
        v->m_text = QString::fromUtf8(str, qsizetype(length));
        return true;
    }
    bool StartObject() { return open(JsonType::Object); }
    bool Key(const char *str, rapidjson::SizeType length, bool)
    {
        m_pendingName = QString::fromUtf8(str, qsizetype(length));
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(JsonType::Array); }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    JsonValue *newChild(JsonType type)
    {
        JsonValue *top = m_stack.back();
        auto child = std::make_unique<JsonValue>(type);
        child->m_parent = top;
        if (top->m_type == JsonType::Object)
            child->m_name = std::move(m_pendingName);
        m_pendingName = QString();
        top->m_children.push_back(std::move(child));
        return top->m_children.back().get();
    }
    JsonValue *scalar(JsonType type) { return newChild(type); }
    bool setInt(qint64 i)
    {
        JsonValue *v = scalar(JsonType::Integer);
        v->m_int = i;
        return true;
    }
    bool open(JsonType type)
    {
        if (m_stack.size() >= MaxDepth) {
            m_tooDeep = true;
            return false;
        }
        if (m_stack.empty()) {
            m_root.becomeContainer(type);
            m_stack.push_back(&m_root);
        } else {
            m_stack.push_back(newChild(type));
        }
        return true;
    }
    bool close()
    {
        m_stack.pop_back();
        return true;
    }

    JsonValue &m_root;
    std::vector<JsonValue *> m_stack;
    QString m_pendingName;
    bool m_tooDeep = false;
};

// --- JsonValue -------------------------------------------------------------

JsonValue::JsonValue() = default;

JsonValue::JsonValue(JsonType type) : m_type(type) {}

JsonValue::~JsonValue() = default;

std::vector<QStringView> SplitJsonPath(QStringView path)
{
    std::vector<QStringView> names;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == u'.' || path[i] == u'/' || path[i] == u'\\') {
            if (i > start)
                names.push_back(path.mid(start, i - start));
            start = i + 1;
        }
    }
    return names;
}

void JsonValue::becomeContainer(JsonType type)
{
    m_children.clear();
    m_text.clear();
    m_type = type;
}

JsonValue *JsonValue::findChild(QStringView name) const
{
    for (const auto &child : m_children)
        if (child->m_name == name)
            return child.get();
    return nullptr;
}

JsonValue *JsonValue::arrayElement(QStringView bracketed) const
{
    if (bracketed.size() < 3 || bracketed.front() != u'[' || bracketed.back() != u']')
        return nullptr;
    bool ok = false;
    const int index = bracketed.mid(1, bracketed.size() - 2).toInt(&ok);
    if (!ok || index < 0 || index >= Count())
        return nullptr;
    return Items(index);
}

JsonValue *JsonValue::ForcePath(QStringView path)
{
    JsonValue *current = this;
    for (QStringView name : SplitJsonPath(path)) {
        if (current->isArray()) {
            current = current->AddObject(QString());
        } else if (!current->isObject()) {
            current->becomeContainer(JsonType::Object);
        }
        JsonValue *member = current->findChild(name);
        current = member ? member : current->Add(name.toString());
    }
    return current;
}

JsonValue *JsonValue::ItemByName(QStringView name) const
{
    if (isObject())
        return findChild(name);
    if (isArray())
        return arrayElement(name);
    return nullptr;
}

JsonValue *JsonValue::ItemByPath(QStringView path) const
{
    const JsonValue *current = this;
    for (QStringView name : SplitJsonPath(path)) {
        current = current->ItemByName(name);
        if (!current)
            return nullptr;
    }
    return const_cast<JsonValue *>(current);
}

int JsonValue::IndexOf(QStringView name) const
{
    if (name.isEmpty())
        return -1;
    for (std::size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i]->m_name == name)
            return int(i);
    return -1;
}

int JsonValue::ItemIndex() const
{
    if (!m_parent)
        return -1;
    const auto &siblings = m_parent->m_children;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this)
            return int(i);
    return -1;
}

QString JsonValue::AsString() const
{
    switch (m_type) {
    case JsonType::Unset:
    case JsonType::Null: return QString();
    case JsonType::String: return m_text;
    case JsonType::Integer: return QString::number(m_int);
    case JsonType::Float: return formatFloat(m_float);
    case JsonType::Boolean: return m_bool ? QStringLiteral("true") : QStringLiteral("false");
    case JsonType::Array:
    case JsonType::Object: return AsJson();
    }
    return QString();
}

qint64 JsonValue::AsInteger() const
{
    switch (m_type) {
    case JsonType::Null: return 0;
    case JsonType::Integer: return m_int;
    case JsonType::Float:
        if (!std::isfinite(m_float) || std::fabs(m_float) >= 9.2e18)
            failRead(*this, "an integer");
        return qint64(std::trunc(m_float));
    case JsonType::Boolean: return m_bool ? 1 : 0;
    case JsonType::String: {
        qint64 number = 0;
        if (textToInteger(m_text, number))
            return number;
        throw JsonError(QStringLiteral("\"%1\" is not a valid integer value").arg(m_text));
    }
    default: failRead(*this, "an integer");
    }
}

bool JsonValue::AsBoolean() const
{
    switch (m_type) {
    case JsonType::Boolean: return m_bool;
    case JsonType::Integer: return m_int != 0;
    case JsonType::Float: return m_float != 0;
    case JsonType::String: {
        bool flag = false;
        if (textToBoolean(m_text, flag))
            return flag;
        throw JsonError(QStringLiteral("\"%1\" is not a valid boolean value").arg(m_text));
    }
    default: failRead(*this, "a boolean");
    }
}

double JsonValue::AsFloat() const
{
    switch (m_type) {
    case JsonType::Null: return 0;
    case JsonType::Integer: return double(m_int);
    case JsonType::Float: return m_float;
    case JsonType::Boolean: return m_bool ? 1 : 0;
    case JsonType::String: {
        bool ok = false;
        const double d = m_text.trimmed().toDouble(&ok);
        if (ok)
            return d;
        throw JsonError(QStringLiteral("\"%1\" is not a valid number").arg(m_text));
    }
    default: failRead(*this, "a number");
    }
}

QString JsonValue::AsJson() const
{
    return QString::fromUtf8(AsJsonUtf8());
}

QByteArray JsonValue::AsJsonUtf8() const
{
    QByteArray out;
    out.reserve(4096);
    appendValue(out, *this, 0);
    return out;
}

qint64 JsonValue::IntByName(QStringView name, qint64 defaultValue) const
{
    const JsonValue *member = ItemByName(name);
    if (!member || member->isNullOrUnset())
        return defaultValue;
    try {
        return member->AsInteger();
    } catch (const JsonError &) {
        return defaultValue;
    }
}

qint64 JsonValue::IntByPath(QStringView path, qint64 defaultValue) const
{
    const JsonValue *member = ItemByPath(path);
    if (!member || member->isNullOrUnset())
        return defaultValue;
    try {
        return member->AsInteger();
    } catch (const JsonError &) {
        return defaultValue;
    }
}

bool JsonValue::BoolByName(QStringView name, bool defaultValue) const
{
    const JsonValue *member = ItemByName(name);
    if (!member || member->isNullOrUnset())
        return defaultValue;
    try {
        return member->AsBoolean();
    } catch (const JsonError &) {
        return defaultValue;
    }
}

bool JsonValue::BoolByPath(QStringView path, bool defaultValue) const
{
    const JsonValue *member = ItemByPath(path);
    if (!member || member->isNullOrUnset())
        return defaultValue;
    try {
        return member->AsBoolean();
    } catch (const JsonError &) {
        return defaultValue;
    }
}

QString JsonValue::ValueByName(QStringView name, const QString &defaultValue) const
{
    const JsonValue *member = ItemByName(name);
    if (!member || member->isNullOrUnset())
        return defaultValue;
    return member->AsString();
}

void JsonValue::SetAsString(const QString &text)
{
    becomeContainer(JsonType::String);
    m_text = text;
}

void JsonValue::SetAsInteger(qint64 number)
{
    becomeContainer(JsonType::Integer);
    m_int = number;
}

void JsonValue::SetAsBoolean(bool flag)
{
    becomeContainer(JsonType::Boolean);
    m_bool = flag;
}

void JsonValue::SetAsFloat(double number)
{
    becomeContainer(JsonType::Float);
    m_float = number;
}

void JsonValue::SetNull() { becomeContainer(JsonType::Null); }

void JsonValue::SetAsObject() { becomeContainer(JsonType::Object); }

void JsonValue::SetAsArray() { becomeContainer(JsonType::Array); }

void JsonValue::takeIntoThis(std::unique_ptr<JsonValue> child, int index)
{
    child->m_parent = this;
    const int count = Count();
    if (index <= 0)
        m_children.insert(m_children.begin(), std::move(child));
    else if (index >= count)
        m_children.push_back(std::move(child));
    else
        m_children.insert(m_children.begin() + index, std::move(child));
}

JsonValue *JsonValue::Add(std::unique_ptr<JsonValue> child)
{
    if (!isContainer())
        becomeContainer(JsonType::Object);
    JsonValue *raw = child.get();
    takeIntoThis(std::move(child), Count());
    return raw;
}

JsonValue *JsonValue::Add(const QString &name, std::unique_ptr<JsonValue> child)
{
    child->m_name = name;
    return Add(std::move(child));
}

JsonValue *JsonValue::Add(const QString &name, JsonType type)
{
    return Add(name, std::make_unique<JsonValue>(type));
}

JsonValue *JsonValue::AddArray(const QString &name) { return Add(name, JsonType::Array); }

JsonValue *JsonValue::AddObject(const QString &name) { return Add(name, JsonType::Object); }

bool JsonValue::isAncestorOf(const JsonValue *value) const
{
    for (const JsonValue *v = value; v; v = v->m_parent)
        if (v == this)
            return true;
    return false;
}

void JsonValue::MoveTo(JsonValue *newParent, int index)
{
    if (newParent == m_parent)
        return;
    if (!newParent || !newParent->isContainer())
        throw JsonError(QStringLiteral("\"%1\" can only be moved into an array or object").arg(m_name));
    if (newParent->isObject() && (m_name.isEmpty() || newParent->IndexOf(m_name) >= 0))
        throw JsonError(QStringLiteral("\"%1\" needs a name that \"%2\" does not hold yet")
                            .arg(m_name, newParent->name()));
    if (isAncestorOf(newParent))
        throw JsonError(QStringLiteral("\"%1\" cannot be moved under itself").arg(m_name));
    if (!m_parent)
        throw JsonError(QStringLiteral("a root value cannot be moved"));
    newParent->takeIntoThis(Detach(), index);
}

std::unique_ptr<JsonValue> JsonValue::Detach()
{
    if (!m_parent)
        return nullptr;
    return m_parent->Remove(ItemIndex());
}

void JsonValue::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw JsonError(QStringLiteral("index %1 out of range").arg(index));
    m_children.erase(m_children.begin() + index);
}

void JsonValue::Delete()
{
    if (!m_parent)
        throw JsonError(QStringLiteral("a root value cannot be deleted from its parent"));
    // Destroys this value: nothing may touch members after the call.
    m_parent->Delete(ItemIndex());
}

std::unique_ptr<JsonValue> JsonValue::Remove(int index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    std::unique_ptr<JsonValue> child = std::move(m_children[std::size_t(index)]);
    m_children.erase(m_children.begin() + index);
    child->m_parent = nullptr;
    return child;
}

std::unique_ptr<JsonValue> JsonValue::Copy() const
{
    auto copy = std::make_unique<JsonValue>(m_type);
    copy->m_name = m_name;
    copy->m_text = m_text;
    copy->m_int = m_int;
    copy->m_float = m_float;
    copy->m_bool = m_bool;
    copy->m_children.reserve(m_children.size());
    for (const auto &child : m_children) {
        auto childCopy = child->Copy();
        childCopy->m_parent = copy.get();
        copy->m_children.push_back(std::move(childCopy));
    }
    return copy;
}

void JsonValue::Clear() { m_children.clear(); }

void JsonValue::Parse(QStringView text)
{
    ParseUtf8(text.toUtf8());
}

void JsonValue::ParseUtf8(const QByteArray &utf8)
{
    qsizetype start = 0;
    while (start < utf8.size() && static_cast<unsigned char>(utf8[start]) <= 32)
        ++start;
    if (start >= utf8.size() || (utf8[start] != '{' && utf8[start] != '['))
        throw JsonError(QStringLiteral("JSON text must start with \"{\" or \"[\" (character %1)")
                            .arg(start + 1));

    JsonValue parsed;
    JsonSaxBuilder builder(parsed);
    rapidjson::MemoryStream stream(utf8.constData() + start, std::size_t(utf8.size() - start));
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder);
    if (builder.tooDeep())
        throw JsonError(QStringLiteral("JSON text nests deeper than %1 levels").arg(JsonSaxBuilder::MaxDepth));
    if (result.IsError())
        throw JsonError(QStringLiteral("JSON syntax error at byte %1: %2")
                            .arg(qsizetype(result.Offset()) + start + 1)
                            .arg(QString::fromUtf8(rapidjson::GetParseError_En(result.Code()))));

    becomeContainer(parsed.m_type);
    m_children = std::move(parsed.m_children);
    for (auto &child : m_children)
        child->m_parent = this;
}

bool JsonValue::TryParse(QStringView text)
{
    try {
        Parse(text);
        return true;
    } catch (const JsonError &) {
        return false;
    }
}

bool JsonValue::TryParseUtf8(const QByteArray &utf8)
{
    try {
        ParseUtf8(utf8);
        return true;
    } catch (const JsonError &) {
        return false;
    }
}
