// The Standalone app: the framework's plug-in window and audio/MIDI settings, behind a command line
// of its own. Built into the Standalone program only.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

namespace
{
// The name the program is installed under; the build calls it "Orlenza".
const char* const commandName = "orlenza";

juce::String usageText()
{
    return juce::String (R"(Usage: orlenza [-h | --help | --version]
Runs the Orlenza mid/side triple strip processor on the computer's sound card: audio from the
chosen input goes through the processor to the chosen output, in the same window as the VST3
and LV2 plug-ins. The window needs a graphical display (an X11 server, named by DISPLAY).

The window's Options button opens the Audio/MIDI Settings dialog, which chooses the audio
system (ALSA, or JACK where its library is installed), the devices, sample rate and buffer size.
The input starts muted against feedback; untick "Mute audio input" there to hear it.

The chosen devices, the input mute, the window's place and the last state of the processor are
saved in ~/.config/Orlenza.settings and restored at the next start.

  -h, --help     Prints this text.
  --version      Prints the program's name and version.
)");
}

class OrlenzaStandaloneApp final : public juce::JUCEApplication
{
public:
    OrlenzaStandaloneApp()
    {
        // Where the framework's own app kept them, so earlier settings are found.
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // The command line is answered before anything reaches for the display.
        const auto arguments = getCommandLineParameterArray();

       #if JUCE_LINUX || JUCE_BSD
        // (Elsewhere the system adds arguments of its own to an app's start.)
        for (const auto& argument : arguments)
            if (argument != "-h" && argument != "--help" && argument != "--version")
                return finishAtOnce (juce::String (commandName) + ": error: unknown option \"" + argument + "\" (see --help)\n", std::cerr, 2);
       #endif

        if (arguments.contains ("-h") || arguments.contains ("--help"))
            return finishAtOnce (usageText(), std::cout, 0);

        if (arguments.contains ("--version"))
            return finishAtOnce (juce::String (JucePlugin_Name) + " " + JucePlugin_VersionString + "\n", std::cout, 0);

       #if JUCE_LINUX || JUCE_BSD
        // Without an X display the framework would run the audio with no window and no word.
        const auto displayName = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

        if (displayName.isEmpty())
            return finishAtOnce (juce::String (commandName) + ": error: cannot open the display (DISPLAY is not set)\n", std::cerr, 1);

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return finishAtOnce (juce::String (commandName) + ": error: cannot open the display \"" + displayName + "\"\n", std::cerr, 1);
       #endif

        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> anyChannels;
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false, juce::String(),
                                                            nullptr, anyChannels, false));
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->getPluginHolder()->savePluginState();

        // A dialog still open (the settings, a file chooser) is closed first; then ask again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    void finishAtOnce (const juce::String& text, std::ostream& stream, int status)
    {
        stream << text << std::flush;
        setApplicationReturnValue (status);
        quit();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (OrlenzaStandaloneApp)
