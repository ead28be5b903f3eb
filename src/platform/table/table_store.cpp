/*
 * Keeps rows as fixed-size records cut from large blocks, with texts and bytes in one shared
 * growing area and nested values in a list of variants. setLayout must come first, since it fixes
 * where each cell lies in a record. A text or bytes cell holds only the offset of its entry in the
 * area: a 4-byte head with length and encoding, then the data. Entries are only appended; a
 * dropped or replaced one is counted as garbage until maybeCompact copies the live ones together.
 * Records stay at their address until clear, but pointers into the text area hold only until it
 * grows or is compacted.
 */
#include "platform/table/table_store.h"

#include "platform/text/text.h"

#include <QDateTime>
#include <QtEndian>
#include <algorithm>
#include <limits>
#include <new>

namespace arb::table {

namespace {

constexpr size_t kBlockBytes = 256 * 1024;
// The length shares a 32-bit head with two bits of encoding, which leaves 30 bits, or at most
// 1073741823 units.
constexpr qsizetype kMaxUnits = (qsizetype(1) << 30) - 1;

// Rounds n up to a multiple of to: align(10, 4) is 13 / 4 * 4 = 12.
size_t align(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

// These sizes must agree with the types used to load and store each kind. The 8 bytes of Text and
// Bytes are an offset into the text area, and the 4 of Nested an index into nested_.
size_t cellBytes(CellKind k) {
    switch (k) {
    case CellKind::Int32:
    case CellKind::Time:
    case CellKind::Nested:
        return 4;
    case CellKind::Bool:
        return 1;
    default:
        return 8;
    }
}

// LongWord takes 64 bits because its upper half does not fit a signed 32-bit cell, whereas Byte
// and Word do fit one.
CellKind kindOf(FieldType t) {
    switch (t) {
    case FieldType::LargeInt:
    case FieldType::LongWord:
        return CellKind::Int64;
    case FieldType::ShortInt:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::Byte:
    case FieldType::Word:
        return CellKind::Int32;
    case FieldType::Boolean:
        return CellKind::Bool;
    case FieldType::Float:
    case FieldType::Single:
    case FieldType::Currency:
        return CellKind::Double;
    case FieldType::Date:
        return CellKind::Date;
    case FieldType::Time:
        return CellKind::Time;
    case FieldType::DateTime:
    case FieldType::SqlTimeStamp:
        return CellKind::DateTime;
    case FieldType::Blob:
    case FieldType::Bytes:
    case FieldType::VarBytes:
        return CellKind::Bytes;
    case FieldType::DataSet:
        return CellKind::Nested;
    default:
        return CellKind::Text; // texts, memos, BCD decimal texts
    }
}

// Only these types are cut to the field's size. Memos and decimal texts are kept whole whatever
// size their definition gives.
bool isSizedText(FieldType t) {
    switch (t) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Guid:
    case FieldType::WideString:
    case FieldType::FixedWideChar:
        return true;
    default:
        return false;
    }
}

template <typename T> int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Units up to 0xFF have the same code in Latin-1, so such text can be kept in one byte per
// character and widened again without loss.
bool latin1Only(QStringView s) {
    for (QChar c : s)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

// ASCII bytes mean the same in Latin-1 and in the code page, so setText8 can mark such text Latin1
// and spare later decoding.
bool asciiOnly(const char* data, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    return true;
}

} // namespace

RowStore::~RowStore() = default;

void RowStore::setLayout(const std::vector<FieldDef>& defs) {
    // Existing records follow the old cell offsets and record size, so they have to go before
    // either changes.
    clear();
    cells_.clear();
    // One bit per field, rounded up to whole bytes, follows the header: 9 fields take 2 bytes.
    size_t offset = sizeof(Stored) + (defs.size() + 7) / 8;
    for (const FieldDef& d : defs) {
        const CellKind k = kindOf(d.type);
        // Cells are packed without padding, so an 8-byte cell that follows a Bool can lie at an
        // unaligned offset.
        cells_.push_back(Cell{k, quint32(offset),
                              isSizedText(d.type) && d.size > 0 ? qsizetype(d.size) : 0,
                              d.type == FieldType::Single});
        offset += cellBytes(k);
    }
    // The rounding keeps the next record in the block aligned for Stored.
    recordBytes_ = align(offset, alignof(Stored));
    // A 40-byte record gives 6553 to a block. Records above 32 KB still get eight to a block,
    // which then exceeds kBlockBytes.
    perBlock_ = std::max<size_t>(8, kBlockBytes / recordBytes_);
}

// Every Stored pointer handed out earlier is invalid after this. The layout stays, so new rows can
// be allocated at once.
void RowStore::clear() {
    blocks_.clear();
    usedInLast_ = 0;
    free_.clear();
    live_ = 0;
    text_.reset();
    textSize_ = textCapacity_ = 0;
    garbage_ = 0;
    nested_.clear();
    freeNested_.clear();
}

Stored* RowStore::allocate() {
    Stored* row;
    // Released records are reused before a block is extended, the last released first.
    if (!free_.empty()) {
        row = free_.back();
        free_.pop_back();
    } else {
        if (blocks_.empty() || usedInLast_ == perBlock_) {
            blocks_.push_back(std::unique_ptr<uchar[]>(new uchar[perBlock_ * recordBytes_]));
            usedInLast_ = 0;
        }
        row = reinterpret_cast<Stored*>(blocks_.back().get() + usedInLast_ * recordBytes_);
        ++usedInLast_;
    }
    // Clears only the header and the field bits, so every field starts as Null. The cells keep
    // whatever bytes were there and may be read only after their bit is set.
    std::memset(static_cast<void*>(row), 0, sizeof(Stored) + (cells_.size() + 7) / 8);
    ++live_;
    return row;
}

// Dropping each field first counts its text as garbage and frees its nested slot. The record then
// waits in free_ for allocate; releasing it twice would hand the same memory to two rows.
void RowStore::release(Stored* row) {
    for (int f = 0; f < int(cells_.size()); ++f)
        drop(row, f);
    free_.push_back(row);
    --live_;
}

void RowStore::reserve(size_t records, size_t textBytes) {
    // Makes room only in the list of blocks; the blocks themselves are still created one by one in
    // allocate.
    blocks_.reserve(blocks_.size() + records / perBlock_ + 1);
    reserveText(textBytes);
}

void RowStore::growText(size_t more) {
    // Growing by at least half keeps repeated small additions cheap: with 1000 bytes of capacity,
    // 990 used and 20 wanted, the new capacity is 1500, not 1010.
    const size_t want = std::max(textSize_ + more, textCapacity_ + textCapacity_ / 2);
    // On failure realloc leaves the old memory alone and text_ still owns it. On success the old
    // pointer is no longer valid, so text_ has to let go of it without freeing it.
    char* grown = static_cast<char*>(std::realloc(text_.get(), want));
    if (!grown)
        throw std::bad_alloc();
    (void)text_.release();
    text_.reset(grown);
    textCapacity_ = want;
}

// Expects a cell that holds a value, since its offset or index is used unchecked.
void RowStore::dropValue(Stored* row, int f) {
    const CellKind k = cells_[size_t(f)].kind;
    if (k == CellKind::Text || k == CellKind::Bytes) {
        const quint64 at = load<quint64>(row, f);
        quint32 head;
        std::memcpy(&head, text_.get() + at, 4);
        const size_t units = head >> 2;
        const size_t bytes = (head & 3) == Utf16 ? units * 2 : units;
        // Must be the same size that addEntry took, or maybeCompact would reckon its new area
        // wrongly. Five Utf16 units make 4 + 10 = 14, rounded to 16 bytes.
        garbage_ += align(4 + bytes, 4);
    } else if (k == CellKind::Nested) {
        const quint32 i = load<quint32>(row, f);
        // Emptying the slot lets go of the nested value now; the index stays in the list for
        // setNested to reuse.
        nested_[i] = QVariant();
        freeNested_.push_back(i);
    }
    // For field 10 this is bit 2 of byte 1.
    bits(row)[f >> 3] &= uchar(~(1u << (f & 7)));
}

// Makes room for a value, writes its head and returns the place where the caller must copy exactly
// bytes bytes. That pointer is good only until the next addition. units goes into the head and
// differs from bytes for Utf16.
char* RowStore::addEntry(Stored* row, int f, Encoding enc, qsizetype units, qsizetype bytes) {
    // Checked before the drop, so a value that is too long leaves the old one in place.
    if (units > kMaxUnits)
        throw TableError("A value of more than 2^30 characters or bytes cannot be kept");
    drop(row, f);
    const size_t size = align(4 + size_t(bytes), 4);
    reserveText(size);
    const quint64 at = textSize_;
    textSize_ += size;
    // The length sits above the two low bits, which hold the encoding: length 5 is stored as 20
    // plus the encoding's number. Encoding values must therefore stay within 0 to 3.
    const quint32 head = quint32(units) << 2 | enc;
    std::memcpy(text_.get() + at, &head, 4);
    store<quint64>(row, f, at);
    markSet(row, f);
    return text_.get() + at + 4;
}

// Gives a view into the text area without copying. The cell must not be Null, and data is invalid
// once the area moves.
void RowStore::entry(const Stored* row, int f, Encoding& enc, qsizetype& units,
                     const char*& data) const {
    const quint64 at = load<quint64>(row, f);
    quint32 head;
    std::memcpy(&head, text_.get() + at, 4);
    enc = Encoding(head & 3);
    units = qsizetype(head >> 2);
    data = text_.get() + at + 4;
}

QString RowStore::text(const Stored* row, int f) const {
    Encoding enc;
    qsizetype units;
    const char* data;
    entry(row, f, enc, units, data);
    switch (enc) {
    case Utf16:
        return QString(reinterpret_cast<const QChar*>(data), units);
    case Cp1251:
        return text::fromCp1251(QByteArray::fromRawData(data, units));
    default:
        return QString::fromLatin1(data, units);
    }
}

QVariant RowStore::value(const Stored* row, int f) const {
    if (isNull(row, f))
        return QVariant();
    switch (cells_[size_t(f)].kind) {
    case CellKind::Int32:
        return QVariant(load<qint32>(row, f));
    case CellKind::Int64:
        return QVariant(qlonglong(load<qint64>(row, f)));
    case CellKind::Bool:
        return QVariant(load<quint8>(row, f) != 0);
    case CellKind::Double:
        return QVariant(load<double>(row, f));
    case CellKind::Date:
        return QVariant(QDate::fromJulianDay(load<qint64>(row, f)));
    case CellKind::Time:
        return QVariant(QTime::fromMSecsSinceStartOfDay(load<qint32>(row, f)));
    case CellKind::DateTime:
        // The cell holds milliseconds since the epoch and no time zone, so a local time written by
        // setValue comes back as the same instant in UTC.
        return QVariant(QDateTime::fromMSecsSinceEpoch(load<qint64>(row, f), Qt::UTC));
    case CellKind::Text:
        return QVariant(text(row, f));
    case CellKind::Bytes: {
        Encoding enc;
        qsizetype units;
        const char* data;
        entry(row, f, enc, units, data);
        // This constructor copies the bytes, so the result stays valid when the text area moves.
        return QVariant(QByteArray(data, units));
    }
    case CellKind::Nested:
        return nested_[load<quint32>(row, f)];
    }
    return QVariant();
}

void RowStore::read(const Stored* row, Row& out) const {
    out.resize(cells_.size());
    for (int f = 0; f < int(cells_.size()); ++f)
        out[size_t(f)] = value(row, f);
}

void RowStore::setNull(Stored* row, int f) {
    drop(row, f);
}

// The cell's kind decides, not the variant's type: v is converted to whatever the field holds.
void RowStore::setValue(Stored* row, int f, const QVariant& v) {
    if (v.isNull()) {
        drop(row, f);
        return;
    }
    switch (cells_[size_t(f)].kind) {
    case CellKind::Int32:
    case CellKind::Int64:
        setInteger(row, f, v.toLongLong());
        return;
    case CellKind::Bool:
        setInteger(row, f, v.toBool() ? 1 : 0);
        return;
    case CellKind::Double:
        setNumber(row, f, v.toDouble());
        return;
    case CellKind::Date:
        setDate(row, f, v.toDate().toJulianDay());
        return;
    case CellKind::Time:
        setTime(row, f, v.toTime().msecsSinceStartOfDay());
        return;
    case CellKind::DateTime:
        setDateTime(row, f, v.toDateTime().toMSecsSinceEpoch());
        return;
    case CellKind::Text:
        setText(row, f, v.toString());
        return;
    case CellKind::Bytes: {
        const QByteArray b = v.toByteArray();
        setBytes(row, f, b.constData(), b.size());
        return;
    }
    case CellKind::Nested:
        setNested(row, f, v);
        return;
    }
}

// fresh says the record comes straight from allocate with all fields Null, so absent values need
// no drop. values must have an entry for every cell.
void RowStore::write(Stored* row, const Row& values, bool fresh) {
    for (int f = 0; f < int(cells_.size()); ++f) {
        const QVariant& v = values[size_t(f)];
        if (v.typeId() != QMetaType::UnknownType) // an inline look, unlike isValid()
            setValue(row, f, v);
        else if (!fresh)
            drop(row, f);
    }
}

// The caller must rule out Null first. The default branch reads eight bytes, which is too many for
// the 4-byte Time and Nested cells.
qint64 RowStore::integer(const Stored* row, int f) const {
    switch (cells_[size_t(f)].kind) {
    case CellKind::Int32:
        return load<qint32>(row, f);
    case CellKind::Bool:
        return load<quint8>(row, f);
    default:
        return load<qint64>(row, f);
    }
}

double RowStore::number(const Stored* row, int f) const {
    return load<double>(row, f);
}

void RowStore::setDate(Stored* row, int f, qint64 julianDay) {
    // An invalid QDate passed on by setValue has a day number outside the valid range and ends as
    // Null here.
    if (!QDate::fromJulianDay(julianDay).isValid()) {
        drop(row, f);
        return;
    }
    store<qint64>(row, f, julianDay);
    markSet(row, f);
}

void RowStore::setTime(Stored* row, int f, int msecs) {
    store<qint32>(row, f, msecs);
    markSet(row, f);
}

void RowStore::setDateTime(Stored* row, int f, qint64 msecs) {
    // Cells with the value inside the record are simply overwritten. No drop is needed, as they
    // own nothing in the text area or in nested_.
    store<qint64>(row, f, msecs);
    markSet(row, f);
}

void RowStore::setLatin1(Stored* row, int f, const char* data, qsizetype size) {
    const qsizetype max = cells_[size_t(f)].maxChars;
    if (max > 0 && size > max)
        size = max;
    char* to = addEntry(row, f, Latin1, size, size);
    // With size 0 the data pointer may be null, and memcpy does not allow that even for zero
    // bytes.
    if (size)
        std::memcpy(to, data, size_t(size));
}

void RowStore::setText8(Stored* row, int f, const char* data, qsizetype size) {
    const qsizetype max = cells_[size_t(f)].maxChars;
    if (max > 0 && size > max)
        size = max; // one character per byte in the code page
    // The check runs on the bytes left after the cut, so a letter beyond the limit does not force
    // Cp1251. Plain ASCII marked Latin1 also keeps compare on its quick path.
    char* to = addEntry(row, f, asciiOnly(data, size) ? Latin1 : Cp1251, size, size);
    if (size)
        std::memcpy(to, data, size_t(size));
}

void RowStore::setUtf16(Stored* row, int f, const char16_t* data, qsizetype size) {
    const qsizetype max = cells_[size_t(f)].maxChars;
    if (max > 0 && size > max)
        size = max;
    // The head counts 16-bit units, while the area needs two bytes for each.
    char* to = addEntry(row, f, Utf16, size, size * 2);
    if (size)
        std::memcpy(to, data, size_t(size) * 2);
}

void RowStore::setUtf16LE(Stored* row, int f, const uchar* data, qsizetype units) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // The bytes are already in the machine's order here, so no converted copy is needed.
    setUtf16(row, f, reinterpret_cast<const char16_t*>(data), units);
#else
    std::u16string native(size_t(units), u'\0');
    for (qsizetype i = 0; i < units; ++i)
        native[size_t(i)] = qFromLittleEndian<quint16>(data + 2 * i);
    setUtf16(row, f, native.data(), units);
#endif
}

// Takes Latin1 when every character fits and Utf16 otherwise. Cyrillic text from here is thus
// Utf16, while the same text from setText8 is Cp1251, and compare has to cope with both in one
// field.
void RowStore::setText(Stored* row, int f, QStringView text) {
    const qsizetype max = cells_[size_t(f)].maxChars;
    if (max > 0 && text.size() > max)
        text.truncate(max);
    if (latin1Only(text)) {
        char* to = addEntry(row, f, Latin1, text.size(), text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            to[i] = char(text[i].unicode());
    } else {
        setUtf16(row, f, reinterpret_cast<const char16_t*>(text.utf16()), text.size());
    }
}

void RowStore::setBytes(Stored* row, int f, const char* data, qsizetype size) {
    // Raw values have no length limit other than kMaxUnits.
    char* to = addEntry(row, f, Raw, size, size);
    if (size)
        std::memcpy(to, data, size_t(size));
}

void RowStore::setNested(Stored* row, int f, const QVariant& nested) {
    // If the cell already had a nested value, its slot goes to freeNested_ here and is taken
    // straight back below.
    drop(row, f);
    quint32 i;
    if (!freeNested_.empty()) {
        i = freeNested_.back();
        freeNested_.pop_back();
        nested_[i] = nested;
    } else {
        i = quint32(nested_.size());
        nested_.push_back(nested);
    }
    store<quint32>(row, f, i);
    markSet(row, f);
}

qsizetype RowStore::bytesSize(const Stored* row, int f) const {
    Encoding enc;
    qsizetype units;
    const char* data;
    entry(row, f, enc, units, data);
    return enc == Utf16 ? units * 2 : units;
}

// Both records must belong to this store, since offsets and nested indexes mean nothing in another
// one. Encoding and length are taken over as they are, as the source was already cut to the
// field's size.
void RowStore::copyCell(Stored* to, const Stored* from, int f) {
    if (isNull(from, f)) {
        drop(to, f);
        return;
    }
    switch (cells_[size_t(f)].kind) {
    case CellKind::Text:
    case CellKind::Bytes: {
        Encoding enc;
        qsizetype units;
        const char* data;
        entry(from, f, enc, units, data);
        const qsizetype bytes = enc == Utf16 ? units * 2 : units;
        const size_t at = size_t(data - text_.get()); // the area may move
        char* dest = addEntry(to, f, enc, units, bytes);
        if (bytes)
            std::memcpy(dest, text_.get() + at, size_t(bytes));
        break;
    }
    case CellKind::Nested:
        setNested(to, f, nested_[load<quint32>(from, f)]);
        break;
    default:
        // The remaining kinds hold their whole value in the cell, so its bytes can be copied
        // without knowing the type.
        std::memcpy(cell(to, f), cell(from, f), cellBytes(cells_[size_t(f)].kind));
        markSet(to, f);
    }
}

int RowStore::compare(const Stored* a, const Stored* b, int f) const {
    const bool an = isNull(a, f), bn = isNull(b, f);
    // Null sorts before every value and equals Null, the same order as in compareValues.
    if (an || bn)
        return threeWay(!an, !bn);
    switch (cells_[size_t(f)].kind) {
    case CellKind::Int32:
    case CellKind::Int64:
    case CellKind::Bool:
        return threeWay(integer(a, f), integer(b, f));
    case CellKind::Double:
        return threeWay(load<double>(a, f), load<double>(b, f));
    case CellKind::Date:
    case CellKind::DateTime:
        // Day numbers and milliseconds grow with time, so the stored integers give the order
        // without building dates.
        return threeWay(load<qint64>(a, f), load<qint64>(b, f));
    case CellKind::Time:
        return threeWay(load<qint32>(a, f), load<qint32>(b, f));
    case CellKind::Text: {
        Encoding ea, eb;
        qsizetype ua, ub;
        const char *da, *db;
        entry(a, f, ea, ua, da);
        entry(b, f, eb, ub, db);
        // Code page bytes do not follow Unicode order: 'ё' is 0xB8 and 'а' is 0xE0, though U+0451
        // comes after U+0430. Such texts are decoded first, which costs two strings per
        // comparison.
        if (ea == Cp1251 || eb == Cp1251)
            return threeWay(text(a, f), text(b, f));
        int c;
        // Compares in place without building strings. In mixed pairs the Utf16 side comes first,
        // so the result is negated when that side is b.
        if (ea == Utf16 && eb == Utf16)
            c = QStringView(reinterpret_cast<const QChar*>(da), ua)
                    .compare(QStringView(reinterpret_cast<const QChar*>(db), ub));
        else if (ea == Utf16)
            c = QStringView(reinterpret_cast<const QChar*>(da), ua)
                    .compare(QLatin1StringView(db, ub));
        else if (eb == Utf16)
            c = -QStringView(reinterpret_cast<const QChar*>(db), ub)
                     .compare(QLatin1StringView(da, ua));
        else
            c = QLatin1StringView(da, ua).compare(QLatin1StringView(db, ub));
        // The library promises only the sign of c, so it is reduced to -1, 0 or 1.
        return threeWay(c, 0);
    }
    case CellKind::Bytes: {
        Encoding ea, eb;
        qsizetype ua, ub;
        const char *da, *db;
        entry(a, f, ea, ua, da);
        entry(b, f, eb, ub, db);
        return threeWay(QByteArrayView(da, ua), QByteArrayView(db, ub));
    }
    case CellKind::Nested:
        // Nested values have no order, so two that are present count as equal.
        return 0;
    }
    return 0;
}

// live must name every record in use exactly once. A record left out would keep an offset into the
// old area, and one listed twice would have its new offset read against the old data.
void RowStore::maybeCompact(const std::vector<Stored*>& live) {
    // Waits until at least 1 MB is garbage and that is half the area or more. With 10 MB in use, 4
    // MB of garbage is left alone, while 6 MB leads to a copy of the remaining 4 MB.
    if (garbage_ < (size_t(1) << 20) || garbage_ * 2 < textSize_)
        return;
    // Exact only because dropValue counts garbage with the same rounding as addEntry; the copying
    // below does not check for room.
    const size_t keep = textSize_ - garbage_;
    // Asks for at least 4 bytes, since malloc(0) may return null and look like a failure. A real
    // failure throws before any record has been touched.
    std::unique_ptr<char, Free> fresh(static_cast<char*>(std::malloc(std::max<size_t>(keep, 4))));
    if (!fresh)
        throw std::bad_alloc();
    size_t used = 0;
    for (Stored* row : live)
        for (int f = 0; f < int(cells_.size()); ++f) {
            const CellKind k = cells_[size_t(f)].kind;
            if ((k != CellKind::Text && k != CellKind::Bytes) || isNull(row, f))
                continue;
            const quint64 at = load<quint64>(row, f);
            quint32 head;
            std::memcpy(&head, text_.get() + at, 4);
            const size_t units = head >> 2;
            const size_t size = align(4 + ((head & 3) == Utf16 ? units * 2 : units), 4);
            std::memcpy(fresh.get() + used, text_.get() + at, size);
            // The record points into the new area from here on, while later entries are still read
            // from the old one, so text_ is replaced only after the loops.
            store<quint64>(row, f, used);
            used += size;
        }
    // Frees the old area, so data pointers obtained earlier through entry are invalid now.
    text_ = std::move(fresh);
    textSize_ = used;
    textCapacity_ = std::max<size_t>(keep, 4);
    garbage_ = 0;
}

} // namespace arb::table
