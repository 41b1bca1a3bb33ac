// The frame dialogs: one page per layer of the frame (shown one at a time,
// chosen by radio buttons) and, when creating, the frame size rule and the
// number of frames to make. Creating makes the frames from the family's
// templates and hands them to the stream dialog, and stays open for more;
// editing rewrites one frame of the stream in place, for the size entered.
//
// Each family keeps its templates, its size rule, the page shown last and
// the number of frames for the whole run of the program, so every opening
// starts from the previous values; editing loads them from the frame.
#pragma once

#include "gui/streams/builders.h"
#include "gui/streams/windows/frame_list_dlg.h"

#include <QDialog>

#include <functional>
#include <vector>

class CCustomHeaderDlg;
class CDataPayloadDlg;
class CEthernetHeaderDlg;
class CFrameSizeDlg;
class CIpHeaderDlg;
class CNumberEdit;
class CPppHeaderDlg;
class CTcpHeaderDlg;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedLayout;

// A family's settings for the run of the program.
template <typename Maker>
struct CFrameDlgState {
    Maker maker;
    int page = 0;
    int count = 1;
};
CFrameDlgState<CEnetIpFrameMaker>& EnetIpFrameState();
CFrameDlgState<CEnetTcpIpFrameMaker>& EnetTcpIpFrameState();
CFrameDlgState<CCustomEnetIpFrameMaker>& CustomFrameState();
CFrameDlgState<CPppTcpIpFrameMaker>& PppFrameState();
CFrameDlgState<CIpPacketMaker>& IpPacketState();

struct FrameDlgIds {
    int dialog;
    const char* caption;
    int pages;  // the pages' place
    int count;  // number of new frames
    int total;  // "Total frames in stream: %d"
    const char* count_label;
    const char* group_label;
    // The Create (or OK) button and the Close (or Cancel) button.
    int create_button = 1;
    int close_button = 2;
};

class CFrameDlg : public QDialog {
public:
    // The pages' radio buttons and the number box, as the tests reach them.
    QButtonGroup* Pages() const { return pages_; }
    CNumberEdit* CountEdit() const { return count_edit_; }
    CNumberEdit* SizeEdit() const { return size_edit_; }
    CFrameSizeDlg* SizePage() const { return size_page_; }
    // Button 1: creates (staying open) or applies the edit and closes.
    void OnCreateOrOk();
    // Leaving the frame size box of an edit: the payload follows the size.
    void OnSizeChanged();

protected:
    // Create mode: the new frames go to owner, count frames are listed.
    CFrameDlg(const FrameDlgIds& ids, IFrameOwner* owner, int count, int& page, int& new_frames,
              CFrameSizeGenerator& sizes, QWidget* parent);
    // Edit mode over one frame of the size range given.
    CFrameDlg(const FrameDlgIds& ids, CPayload& frame, int& page, int min_size, int max_size,
              QWidget* parent);

    // The pages in radio order; made over the pages' place.
    void AddPage(int radio, const char* text, QWidget* page);
    // A radio button that the dialog keeps hidden.
    void AddHiddenRadio(int radio, const char* text);
    // Done once the pages are there: shows the chosen one and the mode's
    // controls.
    void Finish();

    // Every page written back into its template, in the family's order
    // (false stops: a page refused its text).
    virtual bool SavePages() = 0;
    virtual std::vector<std::unique_ptr<CPayload>> MakeFrames(int count) = 0;
    virtual void ApplyToFrame(int size) = 0;
    // The payload's bytes in a frame of size bytes (edit mode).
    virtual int PayloadSize(int size) const = 0;
    // The largest frame the pages allow, once they were saved.
    virtual int LargestSize() const { return edit_mode_ ? max_size_ : static_cast<int>(sizes_->largest); }

    bool edit_mode_;
    CPayload* frame_ = nullptr;
    CDataPayloadDlg* payload_page_ = nullptr;

private:
    void Build(const FrameDlgIds& ids);
    void ShowPage(int page);
    void ShowTotal();

    FrameDlgIds ids_;
    IFrameOwner* owner_ = nullptr;
    int frames_in_stream_ = 0;
    int& page_;
    int* new_frames_ = nullptr;
    CFrameSizeGenerator* sizes_ = nullptr;
    int min_size_ = 0, max_size_ = 0;
    int size_ = 0;
    QButtonGroup* pages_;
    QStackedLayout* stack_;
    std::vector<QWidget*> page_widgets_;
    QWidget* radio_row_;
    CNumberEdit* count_edit_ = nullptr;
    CNumberEdit* size_edit_ = nullptr;
    CFrameSizeDlg* size_page_ = nullptr;
    QLabel *total_ = nullptr, *count_label_ = nullptr, *size_label_ = nullptr;
    QGroupBox* size_group_ = nullptr;
    QPushButton *button1_ = nullptr, *button2_ = nullptr;
};

// Ethernet IP frames (196).
class CEnetIpFrameDlg : public CFrameDlg {
public:
    CEnetIpFrameDlg(IFrameOwner* owner, int count, QWidget* parent = nullptr);
    CEnetIpFrameDlg(CEthernetFrame& frame, QWidget* parent = nullptr);

protected:
    bool SavePages() override;
    std::vector<std::unique_ptr<CPayload>> MakeFrames(int count) override;
    void ApplyToFrame(int size) override;
    int PayloadSize(int size) const override;

private:
    void AddPages();

    CEthernetHeaderDlg* ethernet_ = nullptr;
    CIpHeaderDlg* ip_ = nullptr;
};

// Ethernet TCP/IP frames (10005).
class CEnetTcpIpFrameDlg : public CFrameDlg {
public:
    CEnetTcpIpFrameDlg(IFrameOwner* owner, int count, QWidget* parent = nullptr);
    CEnetTcpIpFrameDlg(CEthernetFrame& frame, QWidget* parent = nullptr);

protected:
    bool SavePages() override;
    std::vector<std::unique_ptr<CPayload>> MakeFrames(int count) override;
    void ApplyToFrame(int size) override;
    int PayloadSize(int size) const override;

private:
    void AddPages();

    CEthernetHeaderDlg* ethernet_ = nullptr;
    CIpHeaderDlg* ip_ = nullptr;
    CTcpHeaderDlg* tcp_ = nullptr;
};

// Custom Ethernet IP frames (10018), the custom header outermost.
class CCustomEnetIpFrameDlg : public CFrameDlg {
public:
    CCustomEnetIpFrameDlg(IFrameOwner* owner, int count, int header_size, QWidget* parent = nullptr);
    CCustomEnetIpFrameDlg(CCustomFrame& frame, QWidget* parent = nullptr);

protected:
    bool SavePages() override;
    std::vector<std::unique_ptr<CPayload>> MakeFrames(int count) override;
    void ApplyToFrame(int size) override;
    int PayloadSize(int size) const override;

private:
    void AddPages();

    CCustomHeaderDlg* custom_ = nullptr;
    CEthernetHeaderDlg* ethernet_ = nullptr;
    CIpHeaderDlg* ip_ = nullptr;
};

// PPP TCP/IP frames (10017).
class CPppTcpIpFrameDlg : public CFrameDlg {
public:
    CPppTcpIpFrameDlg(IFrameOwner* owner, int count, QWidget* parent = nullptr);
    CPppTcpIpFrameDlg(CPppFrame& frame, QWidget* parent = nullptr);

protected:
    bool SavePages() override;
    std::vector<std::unique_ptr<CPayload>> MakeFrames(int count) override;
    void ApplyToFrame(int size) override;
    int PayloadSize(int size) const override;
    int LargestSize() const override;

private:
    void AddPages();

    CPppHeaderDlg* ppp_ = nullptr;
    CIpHeaderDlg* ip_ = nullptr;
    CTcpHeaderDlg* tcp_ = nullptr;
};

// The packets of an IP packet pool (10024); it only creates.
class CIpPacketDlg : public CFrameDlg {
public:
    CIpPacketDlg(IFrameOwner* owner, int count, QWidget* parent = nullptr);

protected:
    bool SavePages() override;
    std::vector<std::unique_ptr<CPayload>> MakeFrames(int count) override;
    void ApplyToFrame(int) override {}
    int PayloadSize(int) const override { return 0; }

private:
    CIpHeaderDlg* ip_ = nullptr;
};
