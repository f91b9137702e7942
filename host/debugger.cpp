/*
 * Hosts a debugger plug-in inside an emulated machine, playing the debugger that the plug-in
 * expects around it. Construction resets the machine, lays out the debugger's segments and data
 * block, then places the debuggee that the Target describes. The plug-in finds state through an
 * info block of guest pointers into that data block, so registers and the stop reason must be
 * written there before it is told of a change. Keys go to the plug-in first, and the ones it hands
 * back drive stepping, running and quitting. With a live target attached, steps and runs go to the
 * real guest and its state is copied back; otherwise they are only acted out for the plug-in.
 */
#include "host/debugger.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/evaluator.h"
#include "host/keys.h"
#include "host/livetarget.h"
#include "host/screen.h"
#include "machine/machine.h"

namespace zqhost {
namespace {

constexpr uint32_t kDataBase = zqm::kPlatformBase;            // the debugger's data
constexpr uint32_t kCodeBase = zqm::kPlatformBase + 0x10000;  // its code addresses
// Size of the caller's result buffer including the terminating NUL, so an answer keeps at most 99
// characters.
constexpr uint32_t kResultSize = 100;

// The type of the value decides how many bytes are written, which is why byte and word fields name
// their type explicitly at the call.
template <typename T>
void put(uint32_t linear, T value) {
    zqm::machine().memory().write(linear, &value, sizeof value);
}

}  // namespace

Debugger::Debugger(Plugin& plugin, Target target) : plugin_(plugin), target_(std::move(target)) {
    setUpMachine();
}

namespace {
std::string hexText(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}
}  // namespace

// Finds a descriptor slot for a flat segment and returns its selector. With no wanted selector it
// takes a free local entry from the top; a wanted one must name a free, usable entry and comes
// back exactly as given, low bits included. Failures throw InputError at the line passed in.
uint16_t Debugger::placeFlatSegment(std::optional<uint16_t> wanted, long line, uint8_t access,
                                    const char* what) {
    // Base 0 with a page-granular raw limit of 0xFFFFF spans (0xFFFFF + 1) * 4096 bytes, the full
    // 4 GiB, so offsets in this segment equal linear addresses.
    auto flat = zqm::Descriptor::make(0, 0xFFFFF, access, true, true);
    auto& m = zqm::machine();
    if (!wanted) {
        auto index = m.ldt().takeFromTop(flat);
        if (!index)
            throw InputError::at(target_.source, line,
                                 "no descriptor left for the " + std::string(what));
        return zqm::localSelector(*index);
    }
    unsigned index = zqm::selectorIndex(*wanted);
    std::string name = std::string(what) + " " + hexText(*wanted);
    if (!zqm::selectorIsLocal(*wanted)) {
        // Entry 0 of the global table is the processor's null descriptor, so no segment can live
        // there.
        if (index == 0 || index >= zqm::kGdtEntries)
            throw InputError::at(target_.source, line,
                                 name + " is outside the global descriptor table (entries 1 to " +
                                     std::to_string(zqm::kGdtEntries - 1) + ")");
        if (m.gdt().inUse(index))
            throw InputError::at(target_.source, line,
                                 name + " names a global entry already in use");
        m.gdt().set(index, flat);
        return *wanted;
    }
    if (index == 0)
        throw InputError::at(target_.source, line, name + " must not name local entry 0");
    if (m.ldt().inUse(index))
        throw InputError::at(
            target_.source, line,
            name + " names entry " + std::to_string(index) + ", which is already in use");
    m.ldt().set(index, flat);
    return *wanted;
}

// The order matters: the reset clears the way, the debugger's selectors are taken before the
// debuggee's so that clashes surface in placeTarget, and the data block is committed before
// anything is written to it.
void Debugger::setUpMachine() {
    auto& m = zqm::machine();
    m.reset();
    auto& ldt = m.ldt();
    // The debugger's own selectors come first, from the top of the table.
    dataSelector_ = zqm::localSelector(
        *ldt.takeFromTop(zqm::Descriptor::make(kDataBase, layout::kSize - 1, 0xF3)));
    codeSelector_ =
        zqm::localSelector(*ldt.takeFromTop(zqm::Descriptor::make(kCodeBase, 0xFFFF, 0xFB)));
    // Both plug-in segments are placed before the debuggee's descriptors, because a selector
    // chosen in the file has to find its entry still free.
    pluginCode_ =
        placeFlatSegment(target_.codeSelector, target_.codeSelectorLine, 0xFB, "code_selector");
    pluginData_ =
        placeFlatSegment(target_.dataSelector, target_.dataSelectorLine, 0xF3, "data_selector");
    // The extender and its kernel module are the 16-bit debugger's platform.
    if (plugin_.build16() && target_.extenderKernel && !m.kernel().loadExtenderModule())
        throw InputError::at(target_.source, 1, "no descriptor left for the extender's kernel");
    placeTarget();
    m.memory().commit(kDataBase, layout::kSize);

    // EvalFunc: a code address of the debugger's evaluator.
    evalFunc_ = plugin_.build16() ? zqm::makeFar(codeSelector_, 0) : kCodeBase;
    // A call with fewer than two arguments answers 0 without touching guest memory. The handler
    // captures this object, so the Debugger has to stay at its address while the machine can still
    // call it.
    m.bindCode(evalFunc_, [this](std::span<const uint32_t> args) -> uint32_t {
        return args.size() >= 2 ? evaluatorCall(args[0], args[1]) : 0;
    });

    if (plugin_.build16()) {
        zquser::ZQUserInfoBlock16 info{};
        fillInfoBlock(info);
    } else {
        // Only the 32-bit block gets pointers to the thread and process ids; the fields common to
        // both layouts are filled by the template.
        zquser::ZQUserInfoBlock32 info{};
        info.pCurrentThreadID = guestPointer(layout::kThreadId);
        info.pUserProcessID = guestPointer(layout::kProcessId);
        fillInfoBlock(info);
    }
    put<uint8_t>(kDataBase + layout::kProgState, target_.stopReason);
    put<uint32_t>(kDataBase + layout::kThreadId, target_.threadId);
    put<uint32_t>(kDataBase + layout::kProcessId, target_.processHandle);
    put<uint16_t>(kDataBase + layout::kScreenSel, target_.screenSelector);
    writeRegisters();

    // The plug-in asks for input only while it holds the screen; the front end answers.
    m.setInputRequest([this] {
        // The flag is set only around keyPressed, so a request made during any other plug-in call
        // returns without waiting.
        if (holdingScreen_ && frontEnd_) frontEnd_->waitForInput();
    });
    drawDebuggerScreen(target_, plugin_.info().module, target_.stopReason);
}

// Works for either block layout: the recorded size comes from the block's own type, and the
// pointers are guest addresses in the form the build uses. Fields specific to one layout must be
// set before the call, since the block is copied to the guest here.
template <typename Block>
void Debugger::fillInfoBlock(Block& info) {
    info.InfoBlockSize = sizeof info;
    info.APIVersion = target_.apiVersion;
    info.EvalFunc = evalFunc_;
    info.pCPU = guestPointer(layout::kCpu);
    info.p8087 = guestPointer(layout::kFpu);
    info.pProgState = guestPointer(layout::kProgState);
    info.pScreenSel = guestPointer(layout::kScreenSel);
    zqm::machine().memory().write(kDataBase + layout::kInfoBlock, &info, sizeof info);
}

// The debuggee: its descriptors, memory, modules, drives and symbols, and the platform's view
// of it (a DPMI client of the build's width, its process handle).
void Debugger::placeTarget() {
    auto& m = zqm::machine();
    for (const auto& d : target_.descriptors) {
        unsigned index = zqm::selectorIndex(d.selector);
        if (m.ldt().inUse(index))
            throw InputError::at(target_.source, d.line,
                                 "selector " + hexText(d.selector) + " names entry " +
                                     std::to_string(index) + ", which the debugger itself uses");
        // A granular descriptor counts its limit in 4 KiB pages, while the file gives bytes. A
        // limit of 0x1FFF becomes 1, which the processor reads as offsets 0 to 0x1FFF.
        uint32_t rawLimit = d.granular ? d.limit >> 12 : d.limit;
        m.ldt().set(index, zqm::Descriptor::make(d.base, rawLimit, d.access, d.granular, d.big,
                                                 d.available));
    }
    for (const auto& block : target_.memory) {
        try {
            // Running out of host memory is turned into an input error at the block's line, so the
            // user sees which entry asked for too much.
            m.memory().commit(block.address, block.size);
        } catch (const std::bad_alloc&) {
            throw InputError::at(target_.source, block.line,
                                 "not enough memory to commit " + hexText(block.size) +
                                     " bytes at " + hexText(block.address));
        }
        if (!block.bytes.empty())
            m.memory().write(block.address, block.bytes.data(),
                             static_cast<uint32_t>(block.bytes.size()));
    }
    for (const auto& module : target_.modules)
        m.kernel().addModule(module.name, module.file, module.segments);
    for (const auto& [letter, folder] : target_.drives) m.drives().set(letter, folder);
    for (const auto& symbol : target_.symbols) {
        // Symbols are keyed in lower case, so names that differ only in case share one entry and
        // the last one listed wins. The cast to unsigned char is needed because tolower is
        // undefined for negative values.
        std::string name;
        for (char c : symbol.name)
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        symbols_[name] = symbol.value;
    }
    m.dpmi().setClient32(!plugin_.build16());
    m.win32().setDebuggee(target_.processHandle);
}

// Copies target_.registers into the guest's register block. Each write is as wide as the field it
// comes from, so changing a field's type in Registers also changes how many bytes land in its
// slot.
void Debugger::writeRegisters() {
    const auto& r = target_.registers;
    uint32_t cpu = kDataBase + layout::kCpu;
    put(cpu + layout::kCpuEax, r.eax);
    put(cpu + layout::kCpuEbx, r.ebx);
    put(cpu + layout::kCpuEcx, r.ecx);
    put(cpu + layout::kCpuEdx, r.edx);
    put(cpu + layout::kCpuEsi, r.esi);
    put(cpu + layout::kCpuEdi, r.edi);
    put(cpu + layout::kCpuEbp, r.ebp);
    put(cpu + layout::kCpuEsp, r.esp);
    put(cpu + layout::kCpuEflags, r.eflags);
    put(cpu + layout::kCpuEip, r.eip);
    put(cpu + layout::kCpuCs, r.cs);
    put(cpu + layout::kCpuDs, r.ds);
    put(cpu + layout::kCpuEs, r.es);
    put(cpu + layout::kCpuFs, r.fs);
    put(cpu + layout::kCpuGs, r.gs);
    put(cpu + layout::kCpuSs, r.ss);
}

// Turns an offset in the debugger's data block into a pointer the plug-in can use. Offset 0x120
// becomes dataSelector_:0x120 in a 16-bit build and kDataBase + 0x120 in a 32-bit one. The 16-bit
// form keeps only the low 16 bits of the offset.
uint32_t Debugger::guestPointer(uint32_t offset) const {
    if (plugin_.build16()) return zqm::makeFar(dataSelector_, static_cast<uint16_t>(offset));
    return kDataBase + offset;
}

// Must run before each entry into the plug-in, since the previous call may have left other values
// in these registers. The stack pointer is an offset within the debugger's data segment, whereas
// DS and ES get the plug-in's flat one.
void Debugger::beforeCall() {
    // The plug-in runs on the debugger's stack, with its own code and data segments.
    auto& cpu = zqm::machine().cpu();
    cpu.ss = dataSelector_;
    cpu.esp = layout::kStackTop;
    cpu.cs = pluginCode_;
    cpu.ds = pluginData_;
    cpu.es = pluginData_;
}

// Returns 0 for an absent name, otherwise a pointer to the name cut to fit the buffer with its
// NUL. There is a single buffer, so the next name overwrites this one.
uint32_t Debugger::writeModuleName(const std::optional<std::string>& name) {
    if (!name) return 0;
    std::string text = name->substr(0, layout::kModuleNameSize - 1);
    zqm::machine().memory().write(kDataBase + layout::kModuleName, text.c_str(),
                                  static_cast<uint32_t>(text.size() + 1));
    return guestPointer(layout::kModuleName);
}

// Reads the expression from the guest, evaluates it against the target's registers and symbols,
// and writes the text to the result buffer. The return value is 0 on every path, so it tells the
// caller nothing about success.
uint32_t Debugger::evaluatorCall(uint32_t expression, uint32_t result) {
    auto& m = zqm::machine();
    auto linear = [&](uint32_t p, uint32_t size) -> std::optional<uint32_t> {
        // A far pointer is resolved for the whole size to be accessed: one byte for the start of
        // the expression, all 100 for the result. A 32-bit pointer is already linear.
        if (plugin_.build16()) return m.resolveFar(p, size);
        return p;
    };
    std::string text;
    auto at = linear(expression, 1);
    if (!at || !m.memory().readString(*at, text, 0x1000)) return 0;
    EvalContext context{&target_.registers, &symbols_};
    std::string answer = evaluatorAnswer(text, context).substr(0, kResultSize - 1);
    auto out = linear(result, kResultSize);
    // If the result pointer does not resolve, the answer is dropped.
    if (out) m.memory().write(*out, answer.c_str(), static_cast<uint32_t>(answer.size() + 1));
    return 0;
}

void Debugger::start() {
    init();
    for (const auto& module : target_.modules) moduleLoad(module.name, module.value);
}

// Runs its work once; later calls return at once. Modules are unloaded and done() is sent only if
// done() has not been called since the last init(), and wep comes last in either case.
void Debugger::finish() {
    if (finished_) return;
    finished_ = true;
    if (!doneCalled_) {
        for (const auto& module : target_.modules) moduleUnload(module.name, module.value);
        done();
    }
    beforeCall();
    plugin_.wep();
}

void Debugger::init() {
    beforeCall();
    // Initialising again re-arms the shutdown, so finish() will send the unloads and done() once
    // more.
    doneCalled_ = false;
    plugin_.init(guestPointer(layout::kInfoBlock));
}

void Debugger::done() {
    beforeCall();
    doneCalled_ = true;
    plugin_.done();
}

void Debugger::moduleLoad(const std::optional<std::string>& name, uint32_t value) {
    uint32_t pointer = writeModuleName(name);
    beforeCall();
    plugin_.moduleLoad(pointer, value);
}

void Debugger::moduleUnload(const std::optional<std::string>& name, uint32_t value) {
    uint32_t pointer = writeModuleName(name);
    beforeCall();
    plugin_.moduleUnload(pointer, value);
}

void Debugger::childStart() {
    beforeCall();
    plugin_.childStart();
}

void Debugger::childStop(uint8_t reason) {
    // The reason goes into guest memory before the plug-in is told of the stop, because the info
    // block's pProgState points at this byte.
    put<uint8_t>(kDataBase + layout::kProgState, reason);
    drawStopReason(reason);
    beforeCall();
    plugin_.childStop();
}

uint16_t Debugger::pollForKey(int32_t value) {
    beforeCall();
    return plugin_.pollForKey(value);
}

// Handles one key, then the keys waiting in the machine's keyboard queue, in order. Quitting
// leaves the rest of the queue unread.
void Debugger::key(uint16_t code) {
    pressKey(code);
    uint16_t next = 0;
    while (!quit_ && zqm::machine().keyboard().take(next)) pressKey(next);
}

// Offers the key to the plug-in, which declines it by returning the same code; any other result
// means it was used. Only declined keys reach the debugger's own commands.
void Debugger::pressKey(uint16_t code) {
    beforeCall();
    holdingScreen_ = true;
    uint16_t result = plugin_.keyPressed(code);
    holdingScreen_ = false;
    // Checked even when the plug-in takes the key, since its work may have touched the live guest
    // and failed there.
    noteLiveError();
    if (result != code) return;  // the plug-in took it
    switch (code) {
        case key::F8:
            if (live_) {
                runLive(true);
                break;
            }
            childStart();
            childStop(2);  // EP_TRACE
            break;
        case key::F9:
            if (live_) {
                runLive(false);
                break;
            }
            childStart();
            // With no live guest, a run is acted out as a start, three polls and a breakpoint
            // stop.
            for (int i = 0; i < 3; ++i) pollForKey(0);
            childStop(3);  // EP_BKPT
            break;
        case key::F10:
        case key::AltX:
            // Only sets the flag; the plug-in's shutdown calls are made by finish().
            quit_ = true;
            break;
        default:
            break;
    }
}

namespace {
// Stop-reason codes for the live debuggee's stops.
constexpr uint8_t kTrace = 2, kBreakpoint = 3, kTerminated = 4, kRunning = 6, kKeyInterrupt = 10,
                  kException = 16;
}  // namespace

// Attaches a live guest, or detaches with null. The pointer is kept but not owned, so the object
// must outlive its attachment. Attaching also clears an earlier connection loss.
void Debugger::attachLive(LiveTarget* live) {
    live_ = live;
    liveLost_ = false;
    if (!live_) return;
    live_->install(zqm::machine());
    showLive();
}

// Copies the live guest's registers into target_ and the guest block, then redraws the screen. It
// needs live_ to be set and the stop reason already stored, as it reads that byte back for
// drawing.
void Debugger::showLive() {
    const GuestState& s = live_->state();
    target_.registers = s.registers;
    writeRegisters();
    uint8_t reason = 0;
    zqm::machine().memory().read(kDataBase + layout::kProgState, &reason, 1);
    drawDebuggerScreen(target_, plugin_.info().module, reason);
    // -1 marks a byte that could not be read, which keeps it distinct from a real 0.
    std::vector<int> bytes(96, -1);
    // The linear address is the segment base plus EIP: base 0x10000 with EIP 0x234 reads from
    // 0x10234.
    uint32_t at = s.cs.base + s.registers.eip;
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = 0;
        if (zqm::machine().memory().read(at + static_cast<uint32_t>(i), &b, 1)) bytes[i] = b;
    }
    drawCodeBytes(s.registers.cs, s.registers.eip, bytes);
    noteLiveError();
}

// Reports a pending error from the live target and marks the connection lost. The mark stays until
// attachLive() is called again, and runLive() refuses to go on while it is set.
void Debugger::noteLiveError() {
    if (!live_) return;
    std::string error = live_->takeError();
    if (error.empty()) return;
    liveLost_ = true;
    drawMessage("gdb stub: " + error);
}

// One step or run of the live guest, wrapped in the childStart and childStop the plug-in expects.
// A lost connection is reported before childStart, so the plug-in never sees a start without its
// stop on that path.
void Debugger::runLive(bool step) {
    if (liveLost_ || !live_->connected()) {
        liveLost_ = true;
        drawMessage("gdb stub: the guest is not connected; F10 quits");
        return;
    }
    childStart();
    uint8_t reason = kTrace;
    try {
        LiveTarget::Stop stop;
        if (step) {
            stop = live_->step();
        } else {
            drawStopReason(kRunning);
            // The plug-in is polled while the guest runs, and the result asks whether to break in.
            // Without a front end it is true from the first call.
            stop = live_->run([this] {
                pollForKey(0);
                return !frontEnd_ || frontEnd_->breakRequested();
            });
        }
        switch (stop.kind) {
            case LiveTarget::StopKind::Step:
                reason = kTrace;
                break;
            case LiveTarget::StopKind::Breakpoint:
                reason = kBreakpoint;
                break;
            case LiveTarget::StopKind::Interrupted:
                reason = kKeyInterrupt;
                break;
            case LiveTarget::StopKind::Signal:
                reason = kException;
                break;
            case LiveTarget::StopKind::Exited:
                reason = kTerminated;
                break;
        }
        // Stored before showLive(), which reads the reason back from guest memory to draw it.
        put<uint8_t>(kDataBase + layout::kProgState, reason);
        showLive();
        drawMessage("");
    } catch (const GdbError& e) {
        // A stub failure counts as termination. The registers keep their last known values because
        // showLive() may not have been reached.
        liveLost_ = true;
        reason = kTerminated;
        drawMessage(std::string("gdb stub: ") + e.what());
    }
    // Reached after a failure too, so the childStart above is answered. childStop() stores the
    // reason itself, which matters when the exception skipped the earlier write.
    childStop(reason);
}

}  // namespace zqhost
