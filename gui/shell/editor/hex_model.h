// The hex edit control without its window: a byte buffer shown in rows of
// an address column, a hexadecimal column and a character column, with a
// caret in one of the columns, a selection, the keys that move and edit,
// insertion and deletion, and the two clipboard forms (the raw bytes and
// a text). The window measures the font, paints the rows this gives and
// turns its key and mouse events into these calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CHexEditModel {
public:
    // Where the caret is.
    enum Area { kAddress = 0, kChars = 1, kHigh = 2, kLow = 3 };
    enum Key {
        kLeft,
        kRight,
        kUp,
        kDown,
        kPageUp,
        kPageDown,
        kHome,
        kEnd,
        kTab,
        kInsert,
        kBackspace,
        kDelete
    };

    struct Options {
        bool show_address = true;
        bool show_hex = true;
        bool show_chars = true;
        bool wide_address = true;  // 8 digits, else 4
    };

    // What Copy offers: the raw bytes and a text.
    struct ClipForms {
        std::vector<uint8_t> binary;
        std::string text;
    };

    void SetOptions(const Options& options);
    const Options& GetOptions() const { return options_; }
    void SetBytesPerLine(int count);
    int GetBytesPerLine() const { return bytes_per_row_; }
    // A copy of the bytes; no selection, caret on the first byte's high
    // nibble, first row at the top.
    void SetData(const std::vector<uint8_t>& bytes);
    const std::vector<uint8_t>& GetData() const { return data_; }
    // Copies min(size, length) bytes out; gives the length.
    size_t GetData(uint8_t* out, size_t size) const;

    // The page: the rows that fit in height pixels (a short buffer counts
    // its own rows), measured when the layout changed.
    void SetPage(int height_pixels, int row_height);
    int RowsPerPage() const { return rows_per_page_; }
    // The rows that hold data from the top row on and fit in the page.
    int VisibleRows() const;
    int TopOffset() const { return top_; }
    void ScrollToRow(int row);
    // The vertical scroll range: 0 to length / bytes per row - 1.
    int LastTopRow() const;

    // Column layout in character widths: the address column from 0 (9 or
    // 5 wide, 0 when hidden), then 3 a byte, then 1 a byte.
    int AddressColumns() const;
    int HexColumn() const { return AddressColumns(); }
    int CharColumn() const { return HexColumn() + (options_.show_hex ? 3 * bytes_per_row_ : 0); }
    int TotalColumns() const { return CharColumn() + (options_.show_chars ? bytes_per_row_ : 0); }

    // The texts of a shown row (0 = the top row): its address, its bytes
    // as "XX " each (a short row padded with blanks) and its characters.
    std::string AddressText(int row) const;
    std::string HexText(int row) const;
    std::string CharText(int row) const;

    // A point, in character columns and rows of the page: the caret goes
    // there (or the selection runs there with extend); false beside the
    // data.
    bool HitTest(int column, int row, size_t& byte, Area& area) const;
    bool Click(int column, int row, bool extend);
    // A drag with the button down extends the selection to the point;
    // above or below the page the view scrolls one row.
    void Drag(int column, int row);

    void OnKey(Key key, bool shift, bool ctrl);
    // A typed character: the current byte takes it in the character
    // column, a hexadecimal digit ('0'-'9', 'a'-'f') its nibble in the
    // hexadecimal column; then the caret moves on.
    void OnChar(char c);

    ClipForms Copy() const;
    // Copy, then the selection is deleted.
    ClipForms Cut();
    // The raw form when there is one, else the text byte for byte; a
    // text's terminating NUL is not part of it.
    void Paste(const ClipForms& forms, bool has_binary);
    void SelectAll();
    // The selection, or without one the byte under the caret, is deleted.
    void DeleteSelection();

    size_t Current() const { return current_; }
    Area GetArea() const { return area_; }
    bool HasSelection() const { return sel_start_ >= 0 && sel_end_ >= 0 && sel_start_ != sel_end_; }
    // The selection in order, end exclusive.
    void Selection(size_t& start, size_t& end) const;
    bool IsSelected(size_t byte) const;
    bool CaretShown() const { return !HasSelection() && caret_on_; }
    // The caret's place in character columns and page rows, and its width
    // in columns; false when it is off the page.
    bool CaretPosition(int& column, int& row, int& width) const;

private:
    void MoveTo(size_t byte, Area area, bool shift);
    void StepRight(bool shift);
    void StepLeft(bool shift);
    void KeepInView();
    void ClearSelection();
    void Insert(size_t at, const std::vector<uint8_t>& bytes);
    void Erase(size_t start, size_t end);
    size_t LastByte() const { return data_.empty() ? 0 : data_.size() - 1; }

    std::vector<uint8_t> data_;
    Options options_;
    int bytes_per_row_ = 8;
    int rows_per_page_ = 1;
    int page_height_ = 0;
    int row_height_ = 0;
    size_t top_ = 0;
    size_t current_ = 0;
    Area area_ = kHigh;
    // Offsets; -1 for none.
    long long sel_start_ = -1;
    long long sel_end_ = -1;
    // Where a Shift selection or a drag began; a selection holds the bytes
    // at both of its ends.
    size_t anchor_ = 0;
    bool caret_on_ = true;
};
