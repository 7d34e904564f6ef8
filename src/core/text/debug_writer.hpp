// Debug text of records, tuples, lists and maps, compact or pretty.
//
// One writer serves both forms: the caller describes a value once and the
// writer's mode decides the layout. Composite writers take a body that
// receives a builder; each entry takes a callable that writes the entry's
// value through the same writer:
//
//     std::string out;
//     DebugWriter w(out, pretty);
//     w.record("Bounds", [&](DebugWriter::Record& r) {
//         r.field("lower", [&] { w.plain_real(lower); });
//         r.field("upper", [&] { w.raw("unlimited"); });
//     });
//
//   compact: Bounds { lower: 0, upper: unlimited }
//   pretty:  Bounds {
//                lower: 0,
//                upper: unlimited,
//            }
//
// The forms, compact and pretty:
//   record  Name { a: x, b: y }  Name {\n    a: x,\n    b: y,\n}   no fields: Name
//   tuple   Name(x, y)           Name(\n    x,\n    y,\n)          no values: Name
//   list    [x, y]               [\n    x,\n    y,\n]              empty: []
//   map     {k: v, l: w}         {\n    k: v,\n    l: w,\n}        empty: {}
//
// In pretty mode each level of nesting adds four spaces, and every line break
// written while nested, by raw() and by nested values alike, is followed by
// that level's indentation: a multi-line text in a field keeps its
// continuation lines under the field. compact() writes a nested value in
// compact form inside a pretty one (it still sits at the current indentation).
// The writer never ends the text with a line break.
//
// Cost: linear in the text written; nothing is allocated beyond the growth of
// the output string.
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orvane::text {

class DebugWriter {
public:
    class Record;
    class Tuple;
    class List;
    class Map;

    /// Appends to `out`; lays values out on several lines when `pretty` is set.
    DebugWriter(std::string& out, bool pretty) noexcept : out_(out), pretty_(pretty) {}
    DebugWriter(const DebugWriter&) = delete;
    DebugWriter& operator=(const DebugWriter&) = delete;

    /// Whether values written now are laid out on several lines.
    [[nodiscard]] bool pretty() const noexcept { return pretty_; }
    /// The output string (with whatever it held before the writer started).
    [[nodiscard]] std::string& out() noexcept { return out_; }

    // ---- leaves --------------------------------------------------------
    /// An integer in decimal.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void integer(T v);
    /// "true" or "false".
    void boolean(bool v);
    /// The debug float text ("1.0", "1e16").
    void real(double v);
    /// The plain float text ("1", "100000000000000000000"), for the records that show floats plainly.
    void plain_real(double v);
    /// `text` in double quotes with debug escapes.
    void quoted(std::string_view text);
    /// `text` as it is (names, words, texts made elsewhere); its line breaks get the current indentation.
    void raw(std::string_view text);
    /// "None".
    void none() { raw("None"); }

    // ---- composites ----------------------------------------------------
    /// A record; `body(Record&)` adds its fields.
    template <class Body> void record(std::string_view name, Body&& body);
    /// A tuple or variant of unnamed values; `body(Tuple&)` adds them.
    template <class Body> void tuple(std::string_view name, Body&& body);
    /// A tuple of one value, `Name(v)`, written by `value()`.
    template <class Value> void wrapper(std::string_view name, Value&& value);
    /// "Some(v)", v written by `value()`.
    template <class Value> void some(Value&& value) { wrapper("Some", std::forward<Value>(value)); }
    /// A list; `body(List&)` adds its elements.
    template <class Body> void list(Body&& body);
    /// A list of every element of `range`, each written by `element(const T&)`.
    template <class Range, class Element> void list_of(const Range& range, Element&& element);
    /// A map; `body(Map&)` adds its entries.
    template <class Body> void map(Body&& body);
    /// Runs `value()` in compact mode, then restores the mode.
    template <class Value> void compact(Value&& value);

private:
    /// Opening and separating texts of one kind of composite.
    struct Delims {
        std::string_view compact_first;  ///< before the first entry, compact
        std::string_view compact_next;   ///< before every later entry, compact
        std::string_view pretty_first;   ///< before the first entry, pretty (ends the opening line)
    };
    static constexpr Delims record_delims{" { ", ", ", " {\n"};
    static constexpr Delims tuple_delims{"(", ", ", "(\n"};
    static constexpr Delims list_delims{"", ", ", "\n"};

    /// Writes `s` through the indentation: a pending line start gets the indentation first.
    void put(std::string_view s);
    /// Emits a pending indentation before a leaf that holds no line break.
    void begin_leaf();
    /// Opens an entry: its delimiter, then one level deeper when pretty.
    void begin_entry(const Delims& d, bool first);
    /// Closes an entry: ",\n" and one level up when pretty.
    void end_entry();

    std::string& out_;
    bool pretty_;
    bool at_line_start_ = true;  ///< the last character written was a line break
    unsigned depth_ = 0;         ///< pretty nesting levels that indent new lines
};

/// Fields of a record, each `name: value`.
class DebugWriter::Record {
public:
    /// Adds a field whose value `value()` writes.
    template <class Value> Record& field(std::string_view name, Value&& value);

private:
    friend class DebugWriter;
    explicit Record(DebugWriter& w) noexcept : w_(w) {}
    DebugWriter& w_;
    bool any_ = false;
};

/// Unnamed values of a tuple or variant.
class DebugWriter::Tuple {
public:
    /// Adds a value that `value()` writes.
    template <class Value> Tuple& value(Value&& value);

private:
    friend class DebugWriter;
    explicit Tuple(DebugWriter& w) noexcept : w_(w) {}
    DebugWriter& w_;
    bool any_ = false;
};

/// Elements of a list.
class DebugWriter::List {
public:
    /// Adds an element that `value()` writes.
    template <class Value> List& entry(Value&& value);

private:
    friend class DebugWriter;
    explicit List(DebugWriter& w) noexcept : w_(w) {}
    DebugWriter& w_;
    bool any_ = false;
};

/// Entries of a map, each `key: value`.
class DebugWriter::Map {
public:
    /// Adds an entry whose key `key()` and value `value()` write.
    template <class Key, class Value> Map& entry(Key&& key, Value&& value);

private:
    friend class DebugWriter;
    explicit Map(DebugWriter& w) noexcept : w_(w) {}
    DebugWriter& w_;
    bool any_ = false;
};

/// The text that `write(DebugWriter&)` produces in the given mode.
template <class Write>
[[nodiscard]] std::string debug_text(bool pretty, Write&& write) {
    std::string out;
    DebugWriter w(out, pretty);
    std::forward<Write>(write)(w);
    return out;
}

// ======================================================================
// Definitions
// ======================================================================

template <std::integral T>
    requires(!std::same_as<T, bool>)
void DebugWriter::integer(T v) {
    using Wide = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<Wide>(v));
    (void)ec;  // 24 characters hold every 64-bit integer
    begin_leaf();
    out_.append(buf, end);
}

template <class Body>
void DebugWriter::record(std::string_view name, Body&& body) {
    raw(name);
    Record r(*this);
    std::forward<Body>(body)(r);
    if (r.any_) put(pretty_ ? "}" : " }");
}

template <class Body>
void DebugWriter::tuple(std::string_view name, Body&& body) {
    raw(name);
    Tuple t(*this);
    std::forward<Body>(body)(t);
    if (t.any_) put(")");
}

template <class Value>
void DebugWriter::wrapper(std::string_view name, Value&& value) {
    tuple(name, [&](Tuple& t) { t.value(std::forward<Value>(value)); });
}

template <class Body>
void DebugWriter::list(Body&& body) {
    put("[");
    List l(*this);
    std::forward<Body>(body)(l);
    put("]");
}

template <class Range, class Element>
void DebugWriter::list_of(const Range& range, Element&& element) {
    list([&](List& l) {
        for (const auto& item : range) l.entry([&] { element(item); });
    });
}

template <class Body>
void DebugWriter::map(Body&& body) {
    put("{");
    Map m(*this);
    std::forward<Body>(body)(m);
    put("}");
}

template <class Value>
void DebugWriter::compact(Value&& value) {
    const bool saved = pretty_;
    pretty_ = false;
    std::forward<Value>(value)();
    pretty_ = saved;
}

template <class Value>
DebugWriter::Record& DebugWriter::Record::field(std::string_view name, Value&& value) {
    w_.begin_entry(record_delims, !any_);
    any_ = true;
    w_.raw(name);
    w_.put(": ");
    std::forward<Value>(value)();
    w_.end_entry();
    return *this;
}

template <class Value>
DebugWriter::Tuple& DebugWriter::Tuple::value(Value&& value) {
    w_.begin_entry(tuple_delims, !any_);
    any_ = true;
    std::forward<Value>(value)();
    w_.end_entry();
    return *this;
}

template <class Value>
DebugWriter::List& DebugWriter::List::entry(Value&& value) {
    w_.begin_entry(list_delims, !any_);
    any_ = true;
    std::forward<Value>(value)();
    w_.end_entry();
    return *this;
}

template <class Key, class Value>
DebugWriter::Map& DebugWriter::Map::entry(Key&& key, Value&& value) {
    w_.begin_entry(list_delims, !any_);
    any_ = true;
    std::forward<Key>(key)();
    w_.put(": ");
    std::forward<Value>(value)();
    w_.end_entry();
    return *this;
}

}  // namespace orvane::text
