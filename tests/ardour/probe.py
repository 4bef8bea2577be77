# gdb script for probe.sh: prints what Ardour and the plug-in say to each other, and on which thread.
# It only reads registers and memory (an inferior call from a breakpoint races the other threads).
#   PROC   a process() call that carries parameter changes: block length, project time, each
#          parameter's points as @sampleOffset=normalised value
#   HOST   Ardour's side: VST3Plugin::set_parameter (a write or automation value), VST3PI::set_parameter
#          (to_list=1 is the audio thread queueing the change for the next block), performEdit (the
#          plug-in telling the host an edit)
#   CTRL/COMP  calls into the plug-in's edit controller / component
# Layouts: ProcessData and ProcessContext from the VST3 SDK; ParameterChanges and ParamValueQueue as
# Ardour 7.3 builds them (queue count at +32, queues of 40 bytes at +8; a queue's points of 16 bytes
# at +8, its id at +32), read from its getParameterCount, getParameterData and getPoint.
import struct
import time

import gdb

T0 = time.monotonic()


def mem(addr, n):
    return bytes(gdb.selected_inferior().read_memory(addr, n))


def u64(a):
    return struct.unpack("<Q", mem(a, 8))[0]


def i32(a):
    return struct.unpack("<i", mem(a, 4))[0]


def reg(name):
    return int(gdb.parse_and_eval("$" + name)) & 0xFFFFFFFFFFFFFFFF


def xmm_double():
    return float(gdb.parse_and_eval("$xmm0.v2_double[0]"))


def xmm_float():
    return float(gdb.parse_and_eval("$xmm0.v4_float[0]"))


def thread():
    """Name, LWP and time; threads nobody named carry the process's name, so main is marked."""
    t = gdb.selected_thread()
    lwp = t.ptid[1]
    main = " main" if lwp == gdb.selected_inferior().pid else ""
    return f"{t.name or '?'}[{lwp}{main}] {(time.monotonic() - T0) * 1000:9.1f} ms"


def process():
    data = reg("rsi")
    changes = u64(data + 40)
    count = i32(changes + 32) if changes else 0
    if count == 0:
        return None
    context = u64(data + 72)
    position = struct.unpack("<q", mem(context + 16, 8))[0] if context else -1
    lines = [f"PROC {thread()} samples={i32(data + 8)} pos={position} mode={i32(data)}"]
    queues = u64(changes + 8)
    for i in range(count):
        queue = queues + 40 * i
        first, last = u64(queue + 8), u64(queue + 16)
        points = " ".join(f"@{i32(p + 8)}={struct.unpack('<d', mem(p, 8))[0]:.6g}" for p in range(first, last, 16))
        lines.append(f"  id={struct.unpack('<I', mem(queue + 32, 4))[0]} {points}")
    return "\n".join(lines)


class Probe(gdb.Breakpoint):
    def __init__(self, location, describe):
        super().__init__(location)
        self.silent = True
        self.describe = describe

    def stop(self):
        try:
            text = self.describe()
        except gdb.error as err:
            text = f"probe: {self.location}: {err}"
        if text:
            gdb.write(text + "\n")
        return False


gdb.execute("set breakpoint pending on")
Probe("juce::JuceVST3Component::process(Steinberg::Vst::ProcessData&)", process)
Probe("juce::JuceVST3Component::setState(Steinberg::IBStream*)", lambda: f"COMP setState {thread()}")
Probe("juce::JuceVST3Component::getState(Steinberg::IBStream*)", lambda: f"COMP getState {thread()}")
Probe("juce::JuceVST3Component::setActive(unsigned char)", lambda: f"COMP setActive({reg('rsi') & 0xFF}) {thread()}")
Probe("Steinberg::Vst::EditController::setParamNormalized(unsigned int, double)",
      lambda: f"CTRL setParamNormalized {thread()} id={reg('rsi') & 0xFFFFFFFF} value={xmm_double():.6g}")
Probe("juce::JuceVST3EditController::setComponentState(Steinberg::IBStream*)",
      lambda: f"CTRL setComponentState {thread()}")
Probe("ARDOUR::VST3Plugin::set_parameter(unsigned int, float, long)",
      lambda: f"HOST VST3Plugin::set_parameter {thread()} index={reg('rsi') & 0xFFFFFFFF} "
              f"value={xmm_float():.6g} offset={reg('rdx')}")
Probe("Steinberg::VST3PI::set_parameter(unsigned int, float, int, bool)",
      lambda: f"HOST VST3PI::set_parameter {thread()} index={reg('rsi') & 0xFFFFFFFF} value={xmm_float():.6g} "
              f"offset={reg('rdx') & 0xFFFFFFFF} to_list={reg('rcx') & 0xFF}")
Probe("Steinberg::VST3PI::performEdit(unsigned int, double)",
      lambda: f"HOST performEdit {thread()} id={reg('rsi') & 0xFFFFFFFF} value={xmm_double():.6g}")
