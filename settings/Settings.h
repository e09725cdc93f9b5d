// The settings store: the settings file and the user file in the folder `settings`
// beside the program, read when the store is made; the user file is written back when
// it goes.
#pragma once

#include "xml/XmlDocument.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CSettings {
public:
    // Hears of a failure of the document services while the files are read (the values
    // read before it stay, the rest are empty) or while the user file is written back.
    using Failed = std::function<void(tessera::Status)>;

    // Reads both files from the settings folder beside the running program.
    explicit CSettings(Failed failed = {});
    // Reads both files from programFolder/settings (the folder of the program file).
    explicit CSettings(const std::string& programFolder, Failed failed = {});
    CSettings(const CSettings&) = delete;
    CSettings& operator=(const CSettings&) = delete;
    // Writes the user file back, then releases everything.
    ~CSettings();

private:
    // The tests read what the store holds through this; the program itself never does.
    friend class SettingsProbe;

    static constexpr int SlotCount = 5;
    using Slots = std::array<std::string, SlotCount>;

    void ChooseUserFile(const std::string& programFolder, std::string& readPath);
    void ReadFiles(const std::string& settingsPath, const std::string& userPath);
    void ReadSlots(const tessera::XmlNode& settingsCover, const tessera::XmlNode& userCover);
    void ReadEmptyTags(const tessera::XmlNode& emptyTags);
    void WriteUserFile();
    tessera::XmlNode AddUserCover();

    Slots m_temporary;                   // "temporary%d" of the settings file's cover
    Slots m_id;                          // "id%d"
    Slots m_type;                        // "type%d"
    Slots m_title;                       // "title%d"
    Slots m_current;                     // "current%d" of the user file's cover
    std::vector<std::string> m_emptyTags;  // the unbroken run "tag1", "tag2", ... of emptytags
    std::unique_ptr<tessera::XmlDocument> m_settingsDoc;
    std::unique_ptr<tessera::XmlDocument> m_userDoc;  // saved back at exit
    std::string m_userPath;   // where the user file is written at exit; empty when nowhere
    bool m_perUser = false;   // m_userPath is the user's own copy, not the program's
    Failed m_failed;
};

// The one settings store of the process; null until start-up makes it.
extern CSettings* g_settings;
