#pragma once

// Takes one of the installer's resources away for a test and brings it back.
namespace InstallerTest {

void removeStyleResource();
void restoreStyleResource();
void removeLanguageResource();
void restoreLanguageResource();

}  // namespace InstallerTest
