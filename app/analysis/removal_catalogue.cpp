// The special-removal catalogue: applications and preference panes that always rate as the
// hardest to remove, whatever traces the location tests would find.
#include "app/analysis/lib_funs_UD.h"
#include "platform/text/text.h"

#include <array>

namespace cv {
namespace {

// Compared with the bundle file name as a whole, ignoring case, digit runs by value.
constexpr std::array<std::string_view, 176> kWholeNames = {
    "TeamViewer.app",
    "Android File Transfer.app",
    "OsiriX MD.app",
    "OsiriX Lite.app",
    "OsiriX.app",
    "GlimmerBlocker.prefPane",
    "XtraFinder.app",
    "IDrive.app",
    "BlueStacks.app",
    "Hotspot Shield.app",
    "Tuxera NTFS.prefPane",
    "Tuxera Disk Manager.app",
    "GoPro Studio.app",
    "Movavi Screen Capture Studio 3.app",
    "ParagonNTFS.prefPane",
    "ManyCam.app",
    "VMware Fusion.app",
    "Xcode.app",
    "Malwarebytes Anti-Malware.app",
    "MacFUSE.prefPane",
    "NTFS-3G.prefPane",
    "Synology Cloud Station.app",
    "BitTorrent.app",
    "Garmin BaseCamp.app",
    "Garmin MapInstall.app",
    "Garmin MapManager.app",
    "Box Sync.app",
    "Disk Drill.app",
    "OSXFUSE.prefPane",
    "PDFelement.app",
    "Youtube Downloader.app",
    "WhatsApp.app",
    "XQuartz.app",
    "Weather Live.app",
    "ESET Cyber Security Pro.app",
    "Google Chrome.app",
    "Evernote.app",
    "Growl.app",
    "Opera.app",
    "GoToMeeting.app",
    "Citrix Receiver.app",
    "Andy.app",
    "VirtualBox.app",
    "LinkScannerSettings.prefPane",
    "Razer Synapse.app",
    "Skype.app",
    "Audacity.app",
    "Serato DJ.app",
    "Snapz Pro X.app",
    "Sophos Home.app",
    "VueScan.app",
    "GoPro.app",
    "Parallels Desktop.app",
    "MediaFire Desktop.app",
    "Wondershare Video Converter Ultimate.app",
    "Kodi.app",
    "NoSleep.app",
    "Audirvana Plus.app",
    "MacX YouTube Downloader.app",
    "5KPlayer.app",
    "VLC.app",
    "SketchUp.app",
    "OmniDiskSweeper.app",
    "CrashPlan.app",
    "SwitchResX.prefPane",
    "Folx.app",
    "Wondershare TunesGo.app",
    "Carbon Copy Cloner.app",
    "Logic Pro X.app",
    "SmartSwitch.app",
    "Sketch.app",
    "Boom 2.app",
    "1Password 6.app",
    "Sound Forge Pro.app",
    "ACDSee Mac Pro.app",
    "qbittorrent.app",
    "FontExplorer X Pro.app",
    "Perian.prefPane",
    "Tidy Up.app",
    "Spark.app",
    "Yummy FTP.app",
    "Yasu for Mac.app",
    "TechTool Protection.prefPane",
    "MacX Video Converter Pro.app",
    "SpamSieve.app",
    "OmniGraffle.app",
    "SnapNDrag.app",
    "DiskCatalogMaker.app",
    "Amazon Drive.app",
    "Hands Off!.app",
    "Dashlane.app",
    "ChronoSync.app",
    "Synergy.app",
    "GeekTool.app",
    "Logitech Unifying Software.app",
    "Uninstall Arcahol.app",
    "Paltalk.app",
    "TomTom HOME.app",
    "Thunderbird.app",
    "MPlayerX.app",
    "GPGPreferences.prefPane",
    "GPG Keychain.app",
    "Garmin Express.app",
    "ClamXav.app",
    "rekordbox.app",
    "Little Snitch Configuration.app",
    "Cisdem AppCrypt.app",
    "Yoink.app",
    "WacomTablet.prefpane",
    "Microsoft Remote Desktop.app",
    "Mac Space Reviver.app",
    "Toast Titanium.app",
    "NetSpot.app",
    "Citrio.app",
    "Just Color Picker.app",
    "iBoostUp.app",
    "Pref360Control.prefPane",
    "VPN Unlimited.app",
    "WineBottler.app",
    "Wine.app",
    "F-Secure XFENCE Configuration.app",
    "EPSON Scan.app",
    "ScreenFlow.app",
    "Movist.app",
    "Pastebot.app",
    "SoundSource.app",
    "TinkerTool System.app",
    "SyncMate.app",
    "Sonos.app",
    "Configure K9 Web Protection.app",
    "K9PrefPane.prefPane",
    "MAMP.app",
    "MAMP PRO.app",
    "HQPlayerDesktop.app",
    "handyPrint.prefPane",
    "handyPrint.app",
    "Zappiti Media Center.app",
    "Zappiti Server.app",
    "The Unarchiver.app",
    "Silhouette Studio.app",
    "Fitbit Connect.app",
    "CamTwist.app",
    "StuffIt Expander.app",
    "qTox.app",
    "uTox.app",
    "Serviio-Console.app",
    "Boom 3D.app",
    "texstudio.app",
    "WD Drive Utilities.app",
    "owncloud.app",
    "Grammarly.app",
    "Roblox.app",
    "RobloxStudio.app",
    "Sidify Music Converter.app",
    "Anki.app",
    "OBS.app",
    "SyphonInject.app",
    "Keka.app",
    "Xmarks for Safari.app",
    "Xmarks.prefPane",
    "Remo Recover.app",
    "EyeConnect.prefPane",
    "Tunnelblick.app",
    "Seagate Dashboard.app",
    "DashboardPreferences.prefPane",
    "TuneupMyMac.app",
    "OpenOffice.app",
    "FxFactory.app",
    "DXOPhotoLab1.app",
    "LeawoMusicRecorder.app",
    "Google Play Music Desktop Player.app",
    "CrossOver.app",
    "Free Download Manager.app",
    "Transmission.app",
    "VyprVPN.app",
    "hide.me VPN.app",
};

// Found anywhere in the bundle file name, ignoring case.
constexpr std::array<std::string_view, 17> kPartsOfName = {
    "CleanMyMac",
    "AirParrot",
    "Paragon NTFS for Mac OS X",
    "Camtasia",
    "Get Backup",
    "EndNote X",
    "PDF2Office",
    "TechTool Pro",
    "Fantastical",
    "SoftRAID",
    "Movavi Screen Capture Studio",
    "TeamSpeak",
    "AptanaStudio",
    "Wacom Tablet",
    "CyberGhost",
    "Table Tennis Pro",
    "EarMaster",
};

} // namespace

// The span points into a constant array that lives as long as the program, so callers may keep it
// and own nothing. The array's length is written out in its type: an entry added without raising
// it doesn't compile, and one removed without lowering it leaves an empty name at the end.
std::span<const std::string_view> lib_funs_UD::catalogue_whole_names() {
    return kWholeNames;
}

// Kept apart from the whole names because the matching differs: an entry here has no extension and
// covers several versions of a product. The same care with the written length applies.
std::span<const std::string_view> lib_funs_UD::catalogue_name_parts() {
    return kPartsOfName;
}

// Answers from the bundle's file name on disk alone; display name and identifier are ignored, so a
// renamed bundle is judged by its new name. A true answer makes fun_UD_GetRank return 255 without
// running any location test. The disk isn't touched, so the path needn't exist.
bool lib_funs_UD::fun_UD_IsSpecialRemove(const std::string& path,
                                         const std::string& /*Str_AppName*/,
                                         const std::string& /*Str_Publisher*/) const {
    const std::vector<std::string> components = text::path_components(path);
    // Too short a path is turned down whatever its last component is, even if that name is in the
    // catalogue. The check also guarantees that back() below has an element to return.
    if (components.size() < 3) {
        return false;
    }
    // Only this last component is compared, extension included. A catalogue name appearing in a
    // parent folder has no effect.
    const std::string& file_name = components.back();
    // The whole name has to agree, so "vlc.app" matches "VLC.app" while "VLC 2.app" doesn't.
    // Ignoring case also makes the spelling of an extension irrelevant, as with
    // "WacomTablet.prefpane" beside the other entries' "prefPane". The first hit ends the search,
    // so the order of entries doesn't change the answer.
    for (std::string_view key : kWholeNames) {
        if (text::equals(file_name, key)) {
            return true;
        }
    }
    // Reached only when no whole name matched. A part may stand anywhere: "Camtasia" catches
    // "Camtasia 2.app", and "EndNote X" catches "EndNote X9.app". A short or common word added
    // here would therefore rate unrelated applications as special. An overlap between the lists is
    // harmless, as with "Movavi Screen Capture Studio", since either hit gives the same answer.
    for (std::string_view key : kPartsOfName) {
        if (text::contains(file_name, key)) {
            return true;
        }
    }
    // Not in the catalogue: fun_UD_GetRank goes on to count traces.
    return false;
}

} // namespace cv
