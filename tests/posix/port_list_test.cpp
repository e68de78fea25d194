// kelcli --list's view of a Linux machine, on a machine laid out by the test:
// a /sys/class/tty folder and a /dev/serial/by-id folder of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "serial/posix/serial_port_list_linux.h"

namespace {

class FakeMachine : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kel-ports-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        Folder("/sys");
        Folder("/byid");
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + m_root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    void Folder(const std::string& path) { ASSERT_EQ(mkdir((m_root + path).c_str(), 0755), 0); }
    void Link(const std::string& target, const std::string& path) {
        ASSERT_EQ(symlink(target.c_str(), (m_root + path).c_str()), 0);
    }
    // A tty entry; `device` is where its device link points, empty for none.
    void Tty(const std::string& name, const std::string& device) {
        Folder("/sys/" + name);
        if (!device.empty()) Link(device, "/sys/" + name + "/device");
    }
    std::vector<SerialDeviceEntry> List() {
        return ListSerialDevices(m_root + "/sys", m_root + "/byid", "/dev");
    }

    std::string m_root;
};

TEST_F(FakeMachine, ListsTtysWithARealDeviceAndTheirByIdNames) {
    Tty("ttyUSB0", "../../../1-1:1.0/ttyUSB0/../../1-1:1.0");
    Tty("ttyACM0", "../../../3-2:1.0");
    Tty("ttyS0", "../../../serial8250");  // the 8250 driver's placeholder: no UART there
    Tty("ttyS4", "../../../00:04");       // a UART the 8250 driver found
    Tty("tty0", "");                      // a virtual console
    Tty("ptmx", "");
    Link("../../ttyUSB0", "/byid/usb-FTDI_FT232R_A1B2-if00-port0");
    Link("../../ttyUSB0", "/byid/usb-Another_Name_Of_It-if00-port0");
    Link("../../ttyACM0", "/byid/usb-Veltrin_Board_0001-if00");

    const std::vector<SerialDeviceEntry> devices = List();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].path, "/dev/ttyACM0");
    EXPECT_EQ(devices[0].byIdPaths, std::vector<std::string>{m_root + "/byid/usb-Veltrin_Board_0001-if00"});
    EXPECT_EQ(devices[1].path, "/dev/ttyS4");
    EXPECT_TRUE(devices[1].byIdPaths.empty());
    EXPECT_EQ(devices[2].path, "/dev/ttyUSB0");
    EXPECT_EQ(devices[2].byIdPaths, (std::vector<std::string>{m_root + "/byid/usb-Another_Name_Of_It-if00-port0",
                                                              m_root + "/byid/usb-FTDI_FT232R_A1B2-if00-port0"}));
}

TEST_F(FakeMachine, AMachineWithoutSerialDevicesListsNothing) {
    Tty("tty0", "");
    ASSERT_EQ(rmdir((m_root + "/byid").c_str()), 0);  // udev makes it only for a device
    EXPECT_TRUE(List().empty());
    EXPECT_TRUE(ListSerialDevices(m_root + "/nothing", m_root + "/nothing", "/dev").empty());
}

}  // namespace
