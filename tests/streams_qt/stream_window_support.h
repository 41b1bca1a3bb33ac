// What the stream dialogs' window tests share: the scripted host, a
// settings file of the test's own (the address lists), the program-wide
// switches put back after each test, and the controls found by their
// resource numbers.
#pragma once

#include "../gui/gui_test_support.h"
#include "../gui_frame/modal_helper.h"

#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"
#include "gui/streams/inet.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

class StreamWindows : public HostFixture {
protected:
    std::unique_ptr<CSettingsStore> settings;

    void SetUp() override
    {
        HostFixture::SetUp();
        settings = std::make_unique<CSettingsStore>(dir + "settings.ini");
        AttachBoardSettings(settings.get());
        IpSwitches() = CIpSwitches();
        TcpComputeChecksum() = true;
    }
    void TearDown() override
    {
        AttachBoardSettings(nullptr);
        IpSwitches() = CIpSwitches();
        TcpComputeChecksum() = true;
        HostFixture::TearDown();
    }
};

// The control of a window with that resource number.
template <typename T = QWidget>
T* Child(const QWidget* window, int id)
{
    T* child = window->findChild<T*>(QString::number(id));
    EXPECT_TRUE(child) << "no control " << id;
    return child;
}

inline QLineEdit* Edit(const QWidget* window, int id)
{
    return Child<QLineEdit>(window, id);
}

inline void Type(const QWidget* window, int id, const char* text)
{
    Edit(window, id)->setText(text);
}

inline std::string TextOf(const QWidget* window, int id)
{
    return Edit(window, id)->text().toStdString();
}

inline void Click(const QWidget* window, int id)
{
    Child<QAbstractButton>(window, id)->click();
}
