// The editor as a child of the host's X11 window, sized and shown as the host asks.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "clap/ClapEditorHost.h"

#include "clap/ClapPlugin.h"

#include <cmath>
#include <cstring>

namespace kestrune::clap
{
namespace
{
ClapPlugin& pluginOf (const clapabi::Plugin* p)
{
    // The ClapPlugin constructor stores its own address in pluginData, so the cast gives back the
    // instance that filled the table.
    return *static_cast<ClapPlugin*> (p->pluginData);
}

// JUCE queues its X requests; the host's window only changes once they reach the server.
void flushWindowSystem()
{
    // Messages still queued may themselves issue X requests, such as a resize or a repaint, so
    // they run before the flush. Flushing first would leave those requests in the client's buffer.
    ClapMessagePump::dispatchPending();
    // Asks only for an existing window system: a flush during teardown must not open a new X
    // connection.
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = windowSystem->getDisplay())
            juce::X11Symbols::getInstance()->xFlush (display);
}

bool isX11 (const char* api, bool floating)
{
    // Only an embedded X11 window qualifies. The null test has to precede strcmp, and a floating
    // request is refused whatever the api string says.
    return api != nullptr && std::strcmp (api, clapabi::guiApiX11) == 0 && ! floating;
}
} // namespace

// The gui function table; each entry finds the instance's editor host.
struct ClapGuiCallbacks
{
    // Yields null before a successful create and after destroy, which is why the entries below
    // test it and answer false instead of reaching into an editor that isn't there.
    static ClapEditorHost* editorOf (const clapabi::Plugin* p) { return pluginOf (p).editorHost.get(); }

    static bool isApiSupported (const clapabi::Plugin* p, const char* api, bool floating)
    {
        // The processor exists only after a successful init, so it is tested before being asked
        // for an editor.
        return isX11 (api, floating) && pluginOf (p).processor != nullptr && pluginOf (p).processor->hasEditor();
    }
    static bool getPreferredApi (const clapabi::Plugin*, const char** api, bool* floating)
    {
        if (api == nullptr || floating == nullptr)
            return false;
        *api = clapabi::guiApiX11;
        *floating = false;
        return true;
    }
    static bool create (const clapabi::Plugin* p, const char* api, bool floating)
    {
        auto& plugin = pluginOf (p);
        // An instance has at most one editor host. A second create without a destroy between them
        // is refused and leaves the open editor untouched.
        if (! isApiSupported (p, api, floating) || plugin.editorHost != nullptr)
            return false;
        plugin.checkMainThread ("gui create");
        // The editor depends on JUCE's message loop. Starting the pump here covers a host that
        // opens the editor before it activates the plug-in or delivers the main-thread callback;
        // if the pump already runs, nothing happens.
        plugin.startMessagePump();
        plugin.editorHost = std::make_unique<ClapEditorHost> (plugin);
        if (plugin.editorHost->create())
            return true;
        // Without this reset the failed host would stay in place and the null test above would
        // refuse every later create.
        plugin.editorHost.reset();
        return false;
    }
    static void destroy (const clapabi::Plugin* p)
    {
        pluginOf (p).checkMainThread ("gui destroy");
        pluginOf (p).editorHost.reset();
    }
    static bool setScale (const clapabi::Plugin* p, double scale)
    {
        auto* e = editorOf (p);
        return e != nullptr && e->setScale (scale);
    }
    static bool getSize (const clapabi::Plugin* p, uint32_t* w, uint32_t* h)
    {
        auto* e = editorOf (p);
        return e != nullptr && w != nullptr && h != nullptr && e->getSize (*w, *h);
    }
    static bool canResize (const clapabi::Plugin* p)
    {
        auto* e = editorOf (p);
        return e != nullptr && e->canResize();
    }
    static bool getResizeHints (const clapabi::Plugin* p, clapabi::GuiResizeHints* hints)
    {
        auto* e = editorOf (p);
        return e != nullptr && hints != nullptr && e->getResizeHints (*hints);
    }
    static bool adjustSize (const clapabi::Plugin* p, uint32_t* w, uint32_t* h)
    {
        auto* e = editorOf (p);
        return e != nullptr && w != nullptr && h != nullptr && e->adjustSize (*w, *h);
    }
    static bool setSize (const clapabi::Plugin* p, uint32_t w, uint32_t h)
    {
        auto* e = editorOf (p);
        return e != nullptr && e->setSize (w, h);
    }
    static bool setParent (const clapabi::Plugin* p, const clapabi::GuiWindow* window)
    {
        auto* e = editorOf (p);
        // The window handle is a union in the CLAP ABI, so its api string must say X11 before
        // setParent reads the x11 member.
        return e != nullptr && window != nullptr && window->api != nullptr &&
               std::strcmp (window->api, clapabi::guiApiX11) == 0 && e->setParent (*window);
    }
    // Transient windows belong to floating editors, which isX11 turns down, so there is nothing to
    // attach and no title to show.
    static bool setTransient (const clapabi::Plugin*, const clapabi::GuiWindow*) { return false; }
    static void suggestTitle (const clapabi::Plugin*, const char*) {}
    static bool show (const clapabi::Plugin* p)
    {
        auto* e = editorOf (p);
        return e != nullptr && e->show();
    }
    static bool hide (const clapabi::Plugin* p)
    {
        auto* e = editorOf (p);
        return e != nullptr && e->hide();
    }

    static constexpr clapabi::PluginGui table{ isApiSupported, getPreferredApi, create,         destroy,    setScale,
                                               getSize,        canResize,       getResizeHints, adjustSize, setSize,
                                               setParent,      setTransient,    suggestTitle,   show,       hide };
};

const clapabi::PluginGui* ClapEditorHost::extension()
{
    return &ClapGuiCallbacks::table;
}

ClapEditorHost::ClapEditorHost (ClapPlugin& o) : owner (o)
{
}

ClapEditorHost::~ClapEditorHost()
{
    // The editor is null when create failed, and then there is nothing on the desktop and nothing
    // to report to the processor.
    if (editor != nullptr)
    {
        // A menu left open would stay on screen, modal and always on top, with entries that do nothing.
        juce::PopupMenu::dismissAllActiveMenus();
        // The listener goes first, so that moves and resizes during the teardown cannot reach
        // followEditor and ask the host for a new size.
        editor->removeComponentListener (this);
        frame.removeFromDesktop();
        frame.removeChildComponent (editor.get());
        // The processor keeps a pointer to its active editor and must be told before the object
        // dies. This needs a living processor, hence ~ClapPlugin destroys the editor host before
        // the processor.
        owner.processor->editorBeingDeleted (editor.get());
        editor.reset();
    }
    flushWindowSystem();
}

bool ClapEditorHost::create()
{
    // Ownership passes to the unique_ptr; the destructor hands the news back through
    // editorBeingDeleted.
    editor.reset (owner.processor->createEditorIfNeeded());
    if (editor == nullptr)
        return false;
    editor->setOpaque (true);
    frame.setOpaque (true);
    frame.addAndMakeVisible (*editor);
    // The frame takes its first size before the listener is attached, so opening the editor sends
    // no resize request. The host reads this size through getSize.
    frame.setSize (drawnBounds().getWidth(), drawnBounds().getHeight());
    editor->addComponentListener (this);
    return true;
}

juce::Rectangle<int> ClapEditorHost::drawnBounds() const
{
    // getBoundsInParent includes the editor's transform, while getWidth and getHeight do not. An
    // editor of 600 by 400 at scale 1.5 is drawn as 900 by 600, and that is the size the host's
    // window needs.
    return editor->getBoundsInParent().withZeroOrigin();
}

void ClapEditorHost::followEditor()
{
    // The editor stays pinned to the frame's corner. If this really moves it, the listener calls
    // followEditor once more, and that nested call finds the editor already at the origin.
    editor->setTopLeftPosition (0, 0);
    const auto drawn = drawnBounds();
    // Ends the cycle of notifications: once frame and editor agree, a further call neither touches
    // the window nor bothers the host.
    if (frame.getWidth() == drawn.getWidth() && frame.getHeight() == drawn.getHeight())
        return;
    frame.setSize (drawn.getWidth(), drawn.getHeight());
    flushWindowSystem();
    // While setSize applies a size the host chose, the host must not be asked for it again. Sizes
    // that come from the editor itself, or from a scale change, are requested.
    if (! settingSizeFromHost && owner.hostGui != nullptr && owner.hostGui->requestResize != nullptr)
        owner.hostGui->requestResize (owner.host, (uint32_t)frame.getWidth(), (uint32_t)frame.getHeight());
}

bool ClapEditorHost::setScale (double scale)
{
    // The negated comparison also rejects NaN, which compares false with everything; isfinite then
    // removes infinity.
    if (! (scale > 0.0) || ! std::isfinite (scale))
        return false;
    // Changing the scale alters the editor's transform, which notifies the listener, so the frame
    // and the host's window follow through followEditor.
    editor->setScaleFactor ((float)scale);
    return true;
}

bool ClapEditorHost::getSize (uint32_t& width, uint32_t& height) const
{
    width = (uint32_t)juce::jmax (0, frame.getWidth());
    height = (uint32_t)juce::jmax (0, frame.getHeight());
    return true;
}

bool ClapEditorHost::canResize() const
{
    return editor->isResizable();
}

bool ClapEditorHost::getResizeHints (clapabi::GuiResizeHints& hints) const
{
    hints = {};
    hints.canResizeHorizontally = hints.canResizeVertically = editor->isResizable();
    if (auto* c = editor->getConstrainer(); c != nullptr && c->getFixedAspectRatio() > 0.0)
    {
        // The ratio is passed as whole numbers in thousandths: 1.5 becomes 1500 to 1000, and
        // 1.3333 is rounded to 1333 to 1000.
        hints.preserveAspectRatio = true;
        hints.aspectRatioWidth = (uint32_t)juce::roundToInt (c->getFixedAspectRatio() * 1000.0);
        hints.aspectRatioHeight = 1000;
    }
    return true;
}

bool ClapEditorHost::adjustSize (uint32_t& width, uint32_t& height) const
{
    if (! editor->isResizable())
        return false;
    auto bounds = juce::Rectangle<int> ((int)width, (int)height);
    if (auto* c = editor->getConstrainer())
    {
        const auto current = editor->getBounds();
        // The constrainer edits bounds in place. The four flags are top, left, bottom and right,
        // so the proposal is treated as a drag of the lower right corner with the top left one
        // fixed.
        c->checkBounds (bounds, current.withZeroOrigin(),
                        juce::Desktop::getInstance().getDisplays().getTotalBounds (true), false, false, true, true);
    }
    // At least one pixel each way, so a collapsed or negative result cannot wrap round to a huge
    // unsigned size.
    width = (uint32_t)juce::jmax (1, bounds.getWidth());
    height = (uint32_t)juce::jmax (1, bounds.getHeight());
    return true;
}

bool ClapEditorHost::setSize (uint32_t width, uint32_t height)
{
    // A fixed-size editor accepts only the size it already has; any other is refused and nothing
    // changes.
    if (! editor->isResizable())
        return (int)width == frame.getWidth() && (int)height == frame.getHeight();
    const juce::ScopedValueSetter<bool> guard (settingSizeFromHost, true);
    // The host speaks in drawn pixels and the editor in its own units, so the scale is divided
    // out: 900 by 600 at scale 1.5 sets the editor to 600 by 400.
    const auto scale = editor->getTransform().getScaleFactor();
    editor->setSize (juce::roundToInt ((float)width / scale), juce::roundToInt ((float)height / scale));
    // The frame is fitted to what the editor really took, since rounding or the editor itself may
    // change it. The guard is still set here, so no request goes out.
    followEditor();
    return true;
}

bool ClapEditorHost::setParent (const clapabi::GuiWindow& window)
{
    if (window.x11 == 0)
        return false;
    // Gives the frame a native window as a child of the host's. The flush after it makes the
    // window exist on the server before the host goes on.
    frame.addToDesktop (0, reinterpret_cast<void*> (window.x11));
    flushWindowSystem();
    return frame.isOnDesktop();
}

bool ClapEditorHost::show()
{
    // A new juce::Component is invisible and create does not change that for the frame, so the
    // window appears only from here.
    frame.setVisible (true);
    flushWindowSystem();
    return true;
}

bool ClapEditorHost::hide()
{
    frame.setVisible (false);
    flushWindowSystem();
    return true;
}

// A new size or a new scale of the editor: the frame follows and the host is asked for the room.
void ClapEditorHost::componentMovedOrResized (juce::Component&, bool, bool)
{
    followEditor();
}
} // namespace kestrune::clap
