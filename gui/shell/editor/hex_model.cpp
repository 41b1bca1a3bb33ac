/*
 * Keeps the state of a hex editor view: the bytes, the first byte shown, the caret with its area,
 * and the selection. Keys, characters and mouse positions come in as rows and columns or key
 * codes; the drawing side asks for row texts, the caret's place and the selected bytes. Caret keys
 * go through MoveTo, which updates the selection and scrolls, while edits go through Insert and
 * Erase, which recompute the page. Two rules run through it all: top_ is a multiple of the row
 * length, and a selection's end is exclusive.
 */
#include "gui/shell/editor/hex_model.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

bool IsPrintable(uint8_t b)
{
    return b >= 0x20 && b < 0x7F;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

void CHexEditModel::SetOptions(const Options& options)
{
    options_ = options;
}

void CHexEditModel::SetBytesPerLine(int count)
{
    // At least 1, because the row length is a divisor throughout.
    bytes_per_row_ = std::max(1, count);
    // Brings the first byte shown back to a row start: 48 with a new length of 10 becomes 40.
    top_ -= top_ % static_cast<size_t>(bytes_per_row_);
    SetPage(page_height_, row_height_);
}

void CHexEditModel::SetData(const std::vector<uint8_t>& bytes)
{
    data_ = bytes;
    ClearSelection();
    current_ = 0;
    area_ = kHigh;
    top_ = 0;
    caret_on_ = true;
    // Comes last because the rows of a page depend on the size of the new data.
    SetPage(page_height_, row_height_);
}

// Copies no more than size bytes but returns the full length, so a caller can see that its buffer
// was too small or ask for the length first with size 0.
size_t CHexEditModel::GetData(uint8_t* out, size_t size) const
{
    size_t n = std::min(size, data_.size());
    if (n > 0)
        std::memcpy(out, data_.data(), n);
    return data_.size();
}

void CHexEditModel::SetPage(int height_pixels, int row_height)
{
    page_height_ = height_pixels;
    row_height_ = row_height;
    // A row height of 0, as before the first layout, would divide by zero; the page then counts
    // one row.
    rows_per_page_ = row_height > 0 ? std::max(1, height_pixels / row_height) : 1;
    const size_t bpr = static_cast<size_t>(bytes_per_row_);
    // A buffer shorter than the page counts its own rows.
    if (data_.size() < static_cast<size_t>(rows_per_page_) * bpr) {
        size_t rows = (data_.size() + bpr / 2) / bpr + (data_.size() % bpr ? 1 : 0);
        rows_per_page_ = std::max(1, static_cast<int>(rows));
    }
}

int CHexEditModel::VisibleRows() const
{
    if (top_ >= data_.size())
        return 0;
    size_t bpr = static_cast<size_t>(bytes_per_row_);
    // Rounded up so that a partly filled last row counts: 20 bytes left at 16 per row give 35 / 16
    // = 2.
    size_t rows = (data_.size() - top_ + bpr - 1) / bpr;
    return static_cast<int>(std::min(rows, static_cast<size_t>(rows_per_page_)));
}

// The last full row may stand at the top: 40 bytes at 16 per row give 2 - 1 = 1. Less than two
// rows give 0.
int CHexEditModel::LastTopRow() const
{
    return std::max(0, static_cast<int>(data_.size() / static_cast<size_t>(bytes_per_row_)) - 1);
}

void CHexEditModel::ScrollToRow(int row)
{
    row = std::clamp(row, 0, LastTopRow());
    top_ = static_cast<size_t>(row) * static_cast<size_t>(bytes_per_row_);
}

int CHexEditModel::AddressColumns() const
{
    if (!options_.show_address)
        return 0;
    // One column more than the digits AddressText prints, 8 or 4.
    return options_.wide_address ? 9 : 5;
}

std::string CHexEditModel::AddressText(int row) const
{
    char buf[16];
    size_t offset = top_ + static_cast<size_t>(row) * static_cast<size_t>(bytes_per_row_);
    std::snprintf(buf, sizeof buf, options_.wide_address ? "%08zX" : "%04zX", offset);
    return buf;
}

std::string CHexEditModel::HexText(int row) const
{
    std::string out;
    size_t offset = top_ + static_cast<size_t>(row) * static_cast<size_t>(bytes_per_row_);
    for (int i = 0; i < bytes_per_row_; ++i) {
        size_t at = offset + static_cast<size_t>(i);
        if (at < data_.size()) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02X ", data_[at]);
            out += buf;
        } else {
            // Blanks as wide as a printed byte keep a short last row at full width, so the
            // character column stays aligned.
            out += "   ";
        }
    }
    return out;
}

std::string CHexEditModel::CharText(int row) const
{
    std::string out;
    size_t offset = top_ + static_cast<size_t>(row) * static_cast<size_t>(bytes_per_row_);
    for (int i = 0; i < bytes_per_row_ && offset + static_cast<size_t>(i) < data_.size(); ++i) {
        uint8_t b = data_[offset + static_cast<size_t>(i)];
        out += IsPrintable(b) ? static_cast<char>(b) : '.';
    }
    return out;
}

// Turns a text cell into a byte and an area. On false byte is untouched, but area may already have
// been written.
bool CHexEditModel::HitTest(int column, int row, size_t& byte, Area& area) const
{
    if (row < 0 || row >= rows_per_page_ || column < 0)
        return false;
    size_t row_start = top_ + static_cast<size_t>(row) * static_cast<size_t>(bytes_per_row_);
    if (row_start >= data_.size())
        return false;
    size_t at;
    if (column < AddressColumns()) {
        at = row_start;
        area = kAddress;
    } else if (options_.show_hex && column < CharColumn()) {
        // Each byte takes three columns: two digits and a blank. Column 7 of the hex part is byte
        // 7 / 3 = 2 with remainder 1, its low digit; the blank after a byte also counts as low.
        int c = column - HexColumn();
        at = row_start + static_cast<size_t>(c / 3);
        area = c % 3 == 0 ? kHigh : kLow;
    } else if (options_.show_chars && column < TotalColumns()) {
        at = row_start + static_cast<size_t>(column - CharColumn());
        area = kChars;
    } else {
        return false;
    }
    if (at >= data_.size())
        return false;
    byte = at;
    return true;
}

// A plain click drops the selection and sets the anchor from which Drag selects. An extending
// click selects from the caret to the clicked byte, both included: caret 10 and click 5 give 5 up
// to but not including 11. A click outside the data changes nothing.
bool CHexEditModel::Click(int column, int row, bool extend)
{
    size_t byte;
    Area area;
    if (!HitTest(column, row, byte, area))
        return false;
    if (extend) {
        size_t from = current_;
        sel_start_ = static_cast<long long>(std::min(from, byte));
        sel_end_ = static_cast<long long>(std::max(from, byte) + 1);
    } else {
        ClearSelection();
        anchor_ = byte;
    }
    current_ = byte;
    area_ = area;
    caret_on_ = true;
    return true;
}

void CHexEditModel::Drag(int column, int row)
{
    // Above or below the page each call scrolls one row and then uses the nearest visible row, so
    // the selection grows as long as calls keep coming.
    if (row < 0) {
        ScrollToRow(static_cast<int>(top_ / static_cast<size_t>(bytes_per_row_)) - 1);
        row = 0;
    } else if (row >= rows_per_page_) {
        ScrollToRow(static_cast<int>(top_ / static_cast<size_t>(bytes_per_row_)) + 1);
        row = rows_per_page_ - 1;
    }
    size_t byte;
    Area area;
    if (!HitTest(std::max(column, 0), row, byte, area)) {
        // Past the data: up to the last byte.
        if (data_.empty())
            return;
        byte = LastByte();
    }
    // A small movement within the clicked byte does not start a selection; once one exists,
    // returning to the anchor leaves that byte selected.
    if (byte == anchor_ && !HasSelection())
        return;
    // The bytes under the anchor and under the pointer are both selected.
    sel_start_ = static_cast<long long>(std::min(anchor_, byte));
    sel_end_ = static_cast<long long>(std::max(anchor_, byte) + 1);
    current_ = byte;
}

void CHexEditModel::ClearSelection()
{
    sel_start_ = sel_end_ = -1;
}

// Without a selection both ends are the caret, an empty range that callers can use as an insertion
// point.
void CHexEditModel::Selection(size_t& start, size_t& end) const
{
    if (!HasSelection()) {
        start = end = current_;
        return;
    }
    start = static_cast<size_t>(std::min(sel_start_, sel_end_));
    // The end is held to the data: Shift+Home in an empty buffer sets 0 to 1, which becomes the
    // empty range 0 to 0.
    end = std::min(static_cast<size_t>(std::max(sel_start_, sel_end_)), data_.size());
}

bool CHexEditModel::IsSelected(size_t byte) const
{
    if (!HasSelection())
        return false;
    size_t s, e;
    Selection(s, e);
    return byte >= s && byte < e;
}

// The common end of the caret keys. The first shifted move must store the anchor before current_
// changes; later ones keep it, so the selection can shrink and turn round.
void CHexEditModel::MoveTo(size_t byte, Area area, bool shift)
{
    if (shift) {
        if (!HasSelection())
            anchor_ = current_;
    } else {
        ClearSelection();
    }
    current_ = byte;
    area_ = area;
    if (shift) {
        // Keys select from the byte the caret was on to the one it is on,
        // both included, as the mouse does.
        sel_start_ = static_cast<long long>(std::min(anchor_, current_));
        sel_end_ = static_cast<long long>(std::max(anchor_, current_) + 1);
    }
    caret_on_ = true;
    KeepInView();
}

// In the hex area a step is one digit: high to low within a byte, then to the next byte's high
// digit. In the other areas it is a whole byte.
void CHexEditModel::StepRight(bool shift)
{
    if (area_ == kHigh) {
        MoveTo(current_, kLow, shift);
        return;
    }
    if (current_ + 1 >= data_.size())
        return;  // it would leave the data
    MoveTo(current_ + 1, area_ == kLow ? kHigh : area_, shift);
}

void CHexEditModel::StepLeft(bool shift)
{
    if (area_ == kLow) {
        MoveTo(current_, kHigh, shift);
        return;
    }
    if (current_ == 0)
        return;
    MoveTo(current_ - 1, area_ == kHigh ? kLow : area_, shift);
}

// Scrolls by the least amount that shows the caret's row. With 10 rows from row 0 and the caret in
// row 12, the new top row is 12 + 1 - 10 = 3.
void CHexEditModel::KeepInView()
{
    const size_t bpr = static_cast<size_t>(bytes_per_row_);
    size_t row = current_ / bpr;
    size_t top_row = top_ / bpr;
    if (row < top_row)
        top_ = row * bpr;
    else if (row >= top_row + static_cast<size_t>(rows_per_page_))
        top_ = (row + 1 - static_cast<size_t>(rows_per_page_)) * bpr;
}

void CHexEditModel::OnKey(Key key, bool shift, bool ctrl)
{
    const size_t bpr = static_cast<size_t>(bytes_per_row_);
    const size_t page = static_cast<size_t>(rows_per_page_) * bpr;
    switch (key) {
    case kLeft: StepLeft(shift); break;
    case kRight: StepRight(shift); break;
    case kUp:
        // The caret stays put when there is no row above, and likewise for Down when no byte lies
        // below in the same column.
        if (current_ >= bpr)
            MoveTo(current_ - bpr, area_, shift);
        break;
    case kDown:
        if (current_ + bpr < data_.size())
            MoveTo(current_ + bpr, area_, shift);
        break;
    case kPageUp: {
        // Limited to whole rows above the caret, so the column is kept: at 16 per row, byte 37 can
        // go up by 32 at most, to byte 5. The view moves by the same amount before MoveTo checks
        // that the caret shows.
        size_t by = std::min(page, current_ - current_ % bpr);
        top_ = top_ >= by ? top_ - by : 0;
        MoveTo(current_ - by, area_, shift);
        break;
    }
    case kPageDown: {
        size_t rows_left = (LastByte() / bpr) - (current_ / bpr);
        // Limited to the rows left below. With 100 bytes at 16 per row and the caret on 37, 4 rows
        // are left, and 37 + 64 = 101 is cut to 99, the last byte.
        size_t by = std::min(page, rows_left * bpr);
        ScrollToRow(static_cast<int>((top_ + by) / bpr));
        MoveTo(std::min(current_ + by, LastByte()), area_, shift);
        break;
    }
    case kHome:
        if (ctrl) {
            top_ = 0;
            MoveTo(0, area_, shift);
        } else {
            MoveTo(current_ - current_ % bpr, area_, shift);
        }
        break;
    case kEnd:
        if (ctrl)
            MoveTo(LastByte(), area_, shift);
        else
            MoveTo(std::min(current_ - current_ % bpr + bpr - 1, LastByte()), area_, shift);
        break;
    case kTab:
        // Changes the area alone, for the same byte, and just when the other area is shown.
        if (area_ == kAddress || area_ == kChars) {
            if (options_.show_hex)
                area_ = kHigh;
        } else if (options_.show_chars) {
            area_ = kChars;
        }
        break;
    case kInsert: {
        size_t s, e;
        Selection(s, e);
        // Inserts as many zero bytes as are selected, or one without a selection. The count is
        // taken before the selection is cleared, and the selected bytes themselves stay.
        size_t count = std::max<size_t>(1, e - s);
        ClearSelection();
        Insert(std::min(current_, data_.size()), std::vector<uint8_t>(count, 0));
        break;
    }
    case kBackspace:
        if (HasSelection()) {
            DeleteSelection();
        } else if (current_ > 0) {
            Erase(current_ - 1, current_);
            --current_;
            if (area_ == kLow)
                area_ = kHigh;
            KeepInView();
        }
        break;
    case kDelete: DeleteSelection(); break;
    }
}

void CHexEditModel::OnChar(char c)
{
    ClearSelection();
    if (current_ >= data_.size())
        return;
    if (area_ == kChars) {
        data_[current_] = static_cast<uint8_t>(c);
        StepRight(false);
    } else if (area_ == kHigh || area_ == kLow) {
        int v = HexValue(c);
        if (v < 0)
            return;
        uint8_t& b = data_[current_];
        // Replaces one half of the byte and keeps the other. Typing 'a' on the high digit of 3C
        // gives AC; the step right moves to the low digit, where '5' makes it A5.
        b = area_ == kHigh ? static_cast<uint8_t>((b & 0x0F) | v << 4) : static_cast<uint8_t>((b & 0xF0) | v);
        StepRight(false);
    }
}

CHexEditModel::ClipForms CHexEditModel::Copy() const
{
    ClipForms forms;
    if (!HasSelection())
        return forms;
    size_t s, e;
    Selection(s, e);
    forms.binary.assign(data_.begin() + static_cast<ptrdiff_t>(s), data_.begin() + static_cast<ptrdiff_t>(e));
    // The text follows the caret's area: bytes 41 and 0A give "A." from the characters and "41 0A
    // " otherwise. The binary form is the same for both.
    for (uint8_t b : forms.binary) {
        if (area_ == kChars) {
            forms.text += IsPrintable(b) ? static_cast<char>(b) : '.';
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02X ", b);
            forms.text += buf;
        }
    }
    return forms;
}

CHexEditModel::ClipForms CHexEditModel::Cut()
{
    ClipForms forms = Copy();
    // Checked because DeleteSelection without a selection would remove the byte at the caret. The
    // copy is taken first, while the bytes still exist.
    if (HasSelection())
        DeleteSelection();
    return forms;
}

// Replaces the selection or inserts at the caret. Text is taken as its raw character codes and not
// read as hex digits; NULs at its end are dropped.
void CHexEditModel::Paste(const ClipForms& forms, bool has_binary)
{
    std::vector<uint8_t> bytes;
    if (has_binary) {
        bytes = forms.binary;
    } else {
        std::string text = forms.text;
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        bytes.assign(text.begin(), text.end());
    }
    if (bytes.empty())
        return;
    size_t keep = current_;
    if (HasSelection()) {
        size_t s, e;
        Selection(s, e);
        Erase(s, e);
        ClearSelection();
        Insert(s, bytes);
    } else {
        // On the low digit the caret is already inside the byte, so the new bytes go after it;
        // otherwise they go before it.
        size_t at = current_ + (area_ == kLow ? 1 : 0);
        Insert(std::min(at, data_.size()), bytes);
    }
    // The caret keeps its offset instead of moving behind the pasted bytes, held to the data in
    // case the selection was longer than its replacement.
    current_ = std::min(keep, LastByte());
}

void CHexEditModel::SelectAll()
{
    if (data_.empty())
        return;
    sel_start_ = 0;
    sel_end_ = static_cast<long long>(data_.size());
    // Hides the caret without moving it; the next click, caret move or deletion shows it again.
    caret_on_ = false;
}

// Removes the selected bytes, or the one at the caret without a selection. The caret goes to the
// first removed offset, or to the new last byte when the end was cut off.
void CHexEditModel::DeleteSelection()
{
    if (data_.empty())
        return;
    size_t s, e;
    if (HasSelection())
        Selection(s, e);
    else if (current_ < data_.size())
        s = current_, e = current_ + 1;
    else
        return;
    Erase(s, e);
    ClearSelection();
    current_ = std::min(s, LastByte());
    if (area_ == kLow)
        area_ = kHigh;
    caret_on_ = true;
    KeepInView();
}

// at must not lie past the end of the data; callers limit it. The page is recomputed because a
// short buffer counts its own rows.
void CHexEditModel::Insert(size_t at, const std::vector<uint8_t>& bytes)
{
    data_.insert(data_.begin() + static_cast<ptrdiff_t>(at), bytes.begin(), bytes.end());
    SetPage(page_height_, row_height_);
}

void CHexEditModel::Erase(size_t start, size_t end)
{
    data_.erase(data_.begin() + static_cast<ptrdiff_t>(start), data_.begin() + static_cast<ptrdiff_t>(end));
    // The view may have started in the part now gone, so it is moved back onto the data before the
    // page is recomputed.
    if (top_ >= data_.size() && top_ > 0)
        ScrollToRow(LastTopRow());
    SetPage(page_height_, row_height_);
}

// The reverse of HitTest: byte 18 at 16 per row is byte 2 of its row, and its low digit is at hex
// column 3 * 2 + 1 = 7. False when the caret's row is scrolled out of the page.
bool CHexEditModel::CaretPosition(int& column, int& row, int& width) const
{
    const size_t bpr = static_cast<size_t>(bytes_per_row_);
    if (current_ < top_)
        return false;
    size_t r = (current_ - top_) / bpr;
    if (r >= static_cast<size_t>(rows_per_page_))
        return false;
    row = static_cast<int>(r);
    int byte_col = static_cast<int>(current_ % bpr);
    width = 1;
    switch (area_) {
    case kAddress:
        column = 0;
        width = options_.wide_address ? 8 : 4;
        break;
    case kChars: column = CharColumn() + byte_col; break;
    case kHigh: column = HexColumn() + 3 * byte_col; break;
    case kLow: column = HexColumn() + 3 * byte_col + 1; break;
    }
    return true;
}
