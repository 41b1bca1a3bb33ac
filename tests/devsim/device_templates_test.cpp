#include "devsim_fixture.h"

#include "gui/board/devsim/device_templates.h"
#include "gui/shell/core/strings.h"

#include <gtest/gtest.h>

namespace {

// A header of the type.
std::string Header(const char* type)
{
    return Format("#Begin File Header\r\nFile Type=%s\r\n#End File Header\r\n\r\n", type);
}

std::string DeviceFile(const std::string& name, const std::string& skip = "")
{
    std::string text = Header("FTYPE_QZBUS_DEVICE_TEMPLATE") + "#Begin Device Parameters\r\n";
    const std::pair<const char*, std::string> keys[] = {
        {"Template Name", name},   {"DeviceDescrip", "four ports"}, {"NumPorts", "4"},
        {"RxBufferSize", "512"},   {"TxBufferSize", "384"},         {"DataRate", "10"},
        {"RxRdyThreshold", "32"},  {"TxRdyThreshold", "48"},        {"TxSendThreshold", "64"},
        {"RxInterPktTime", "960"}, {"TxMaxPackets", "3"},           {"FastPort", "0"},
        {"TxRdyOffWhenSel", "1"},  {"ExtraPacketBytes", "20"}};
    for (const auto& [key, value] : keys)
        if (key != skip)
            text += std::string(key) + "=" + value + "\r\n";
    return text + "#End Device Parameters\r\n";
}

class DeviceTemplates : public DevSimFixture {
protected:
    CDeviceTemplates& t = CDeviceTemplates::Instance();
    void SetUp() override
    {
        DevSimFixture::SetUp();
        t.Reset();
    }
    void TearDown() override
    {
        t.Reset();
        DevSimFixture::TearDown();
    }
    std::string Link(const std::string& name) const
    {
        return settings->GetString("Templates\\QzBusDevices\\" + name, "File Link");
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : t.list)
            names.push_back(e->name);
        return names;
    }
};

}  // namespace

// A first opening with no templates anywhere makes the registry key and
// offers the defaults: one port, no description, the port defaults.
TEST_F(DeviceTemplates, AFirstRunWithoutTemplatesKeepsTheDefaults)
{
    t.BuildList(dir + "program/");
    EXPECT_TRUE(settings->HasSection("Templates\\QzBusDevices"));
    EXPECT_TRUE(t.list.empty());
    EXPECT_EQ(t.current_params.num_ports, 1);
    EXPECT_EQ(t.current_params.description, "");
    EXPECT_EQ(t.current_params.port_params, CQzBusPortParams());
    EXPECT_TRUE(errors.reports.empty());
}

// The program folder's device templates in name order, then the links in
// key order, each once per run; other template types, links to files that
// are gone and the same file found twice behave as stated.
TEST_F(DeviceTemplates, TheFolderThenTheLinksAreReadOncePerRun)
{
    const std::string program = dir + "program/";
    WriteFile(program + "b.fgt", DeviceFile("Beta"));
    WriteFile(program + "a.fgt", DeviceFile("Alpha"));
    WriteFile(program + "sys.fgt", Header("FTYPE_QZBUS_CONFIG_TEMPLATE"));
    WriteFile(dir + "elsewhere/g.fgt", DeviceFile("Gamma"));
    CRegKey key;
    ASSERT_TRUE(OpenTemplateKey("QzBusDevices", "Gamma", key));
    key.WriteString("File Link", dir + "elsewhere/g.fgt");
    ASSERT_TRUE(OpenTemplateKey("QzBusDevices", "Again", key));
    key.WriteString("File Link", program + "a.fgt");
    ASSERT_TRUE(OpenTemplateKey("QzBusDevices", "Gone", key));
    key.WriteString("File Link", dir + "gone.fgt");
    ASSERT_TRUE(OpenTemplateKey("QzBusDevices", "Unreadable", key));
    key.WriteDword("File Link", 7);
    t.BuildList(program);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Beta", "Alpha", "Gamma"}));
    // Only the link that cannot be read is said; a missing file is passed over.
    EXPECT_EQ(errors.reports, (std::vector<std::string>{"Reading template value from registry failed."}));
    t.BuildList(program);
    EXPECT_EQ(t.list.size(), 4u);
}

// Save writes the section's keys in order and links a new template; a
// selected template becomes the current parameters; overwriting keeps the
// entry and its link.
TEST_F(DeviceTemplates, ASavedTemplateLoadsBack)
{
    t.current_params.description = "two";
    t.current_params.num_ports = 2;
    t.current_params.port_params.data_rate = 622;
    t.current_params.port_params.fast_port = true;
    bool added = false;
    CDeviceTemplateInfo* saved = t.Save("Dual", dir + "dual.fgt", false, added);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(added);
    EXPECT_EQ(t.current_name, "Dual");
    EXPECT_EQ(Link("Dual"), dir + "dual.fgt");
    const std::string text = ReadFile(dir + "dual.fgt");
    const std::string body = text.substr(text.find("#Begin Device Parameters"));
    EXPECT_EQ(
        body,
        "#Begin Device Parameters\r\nTemplate Name=Dual\r\nDeviceDescrip=two\r\nNumPorts=2\r\nRxBufferSize=256\r\n"
        "TxBufferSize=256\r\nDataRate=622\r\nRxRdyThreshold=64\r\nTxRdyThreshold=64\r\nTxSendThreshold=128\r\n"
        "RxInterPktTime=1000\r\nTxMaxPackets=2\r\nFastPort=1\r\nTxRdyOffWhenSel=1\r\nExtraPacketBytes=0\r\n"
        "#End Device Parameters\r\n");
    t.current_params = CQzBusDeviceParams();
    t.OnEdit();
    EXPECT_EQ(t.current_name, "");
    ASSERT_TRUE(t.Select(saved));
    EXPECT_EQ(t.current_params.num_ports, 2);
    EXPECT_EQ(t.current_params.port_params.data_rate, 622);
    EXPECT_EQ(t.current_name, "Dual");
    // Overwriting under another path: the same entry, the link as it was.
    t.current_params.num_ports = 3;
    CDeviceTemplateInfo* again = t.Save("Dual", dir + "other.fgt", true, added);
    EXPECT_EQ(again, saved);
    EXPECT_FALSE(added);
    EXPECT_EQ(saved->path, dir + "other.fgt");
    EXPECT_EQ(Link("Dual"), dir + "dual.fgt");
    EXPECT_EQ(t.list.size(), 1u);
    // A name that begins an existing name is a template of its own.
    ASSERT_TRUE(t.Save("Du", dir + "du.fgt", false, added));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Dual", "Du"}));
}

// A file that cannot be written: a new template is not kept, an existing
// one keeps the new path; nothing is said.
TEST_F(DeviceTemplates, ASaveThatCannotWriteKeepsNothingNew)
{
    bool added = true;
    EXPECT_EQ(t.Save("New", dir + "no/such/folder/new.fgt", false, added), nullptr);
    EXPECT_FALSE(added);
    EXPECT_TRUE(t.list.empty());
    EXPECT_EQ(Link("New"), "");
    ASSERT_TRUE(t.Save("Old", dir + "old.fgt", false, added));
    EXPECT_EQ(t.Save("Old", dir + "no/such/old.fgt", true, added), nullptr);
    EXPECT_EQ(t.list[0]->path, dir + "no/such/old.fgt");
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_TRUE(errors.reports.empty());
}

// A template without "ExtraPacketBytes" loads with none; one without any
// other key does not load, and the current parameters stay as they were.
TEST_F(DeviceTemplates, ATemplateWithoutARequiredKeyDoesNotLoad)
{
    const std::pair<const char*, bool> cases[] = {
        {"ExtraPacketBytes", true}, {"NumPorts", false}, {"RxBufferSize", false}, {"DeviceDescrip", false}};
    for (const auto& [skip, loads] : cases) {
        const std::string path = dir + skip + ".fgt";
        WriteFile(path, DeviceFile(skip, skip));
        CDeviceTemplateInfo* entry = t.ImportTemplateFile(path);
        ASSERT_TRUE(entry) << skip;
        t.current_params = CQzBusDeviceParams();
        EXPECT_EQ(t.Select(entry), loads) << skip;
        EXPECT_EQ(t.current_name, loads ? skip : "") << skip;
        EXPECT_EQ(t.current_params.num_ports, loads ? 4 : 1) << skip;
        EXPECT_EQ(t.current_params.port_params.rx_buffer_size, loads ? 512 : 256) << skip;
        if (loads) {
            EXPECT_EQ(t.current_params.port_params.extra_packet_bytes, 0);
        }
    }
}

// Importing the same file twice gives two entries and writes its link
// twice; deleting removes the link and the entry, never the file.
TEST_F(DeviceTemplates, ImportAndDelete)
{
    WriteFile(dir + "x.fgt", DeviceFile("Ex"));
    WriteFile(dir + "n.fgt", "no template");
    CDeviceTemplateInfo* first = t.ImportTemplateFile(dir + "x.fgt");
    ASSERT_TRUE(first);
    t.WriteFileLink(*first);
    CDeviceTemplateInfo* second = t.ImportTemplateFile(dir + "x.fgt");
    ASSERT_TRUE(second);
    EXPECT_EQ(t.ImportTemplateFile(dir + "n.fgt"), nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ex", "Ex"}));
    EXPECT_EQ(Link("Ex"), dir + "x.fgt");
    t.current_name = "Ex";
    t.Delete(first);
    EXPECT_EQ(t.list.size(), 1u);
    EXPECT_EQ(t.current_name, "");
    EXPECT_FALSE(settings->HasSection("Templates\\QzBusDevices\\Ex"));
    EXPECT_FALSE(ReadFile(dir + "x.fgt").empty());
}
