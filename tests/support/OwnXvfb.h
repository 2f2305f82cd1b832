#pragma once

#include <string>

namespace TestSupport {

// An X server of the test's own: Xvfb on a display number it picks itself (-displayfd), so that no
// other test's window lies on its screen. It ends with its owner, and with the test process however
// that ends.
class OwnXvfb {
public:
    // geometry as Xvfb takes it, e.g. "1920x1080x24". name() is empty when the server did not start.
    explicit OwnXvfb(const char* geometry);
    ~OwnXvfb();
    OwnXvfb(const OwnXvfb&) = delete;
    OwnXvfb& operator=(const OwnXvfb&) = delete;

    const std::string& name() const { return name_; }

private:
    int pid_ = -1;
    std::string name_;
};

}  // namespace TestSupport
