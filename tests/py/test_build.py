"""The built product: what it is and what it imports; how its sources depend on each other."""
import os
import re
import struct
import subprocess

import harness
from driver import read_ids

# SECUR32 and CRYPT32: Schannel and the certificate store, for FTP over TLS.
SYSTEM_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "COMDLG32.DLL", "WS2_32.DLL",
               "RPCRT4.DLL", "MSVCRT.DLL", "ADVAPI32.DLL", "SHELL32.DLL", "COMCTL32.DLL",
               "SECUR32.DLL", "CRYPT32.DLL"}


def _imports(path):
    out = subprocess.run(["i686-w64-mingw32-objdump", "-p", path], stdout=subprocess.PIPE,
                         text=True, check=True).stdout
    return {line.split(":", 1)[1].strip().upper() for line in out.splitlines()
            if "DLL Name:" in line}


def _pe_header(path):
    return subprocess.run(["file", "-b", path], stdout=subprocess.PIPE, text=True).stdout


def test_program_is_a_32bit_gui_executable_importing_only_system_dlls():
    exe = os.path.join(harness.BIN, "varnel.exe")
    assert "PE32 executable (GUI) Intel 80386" in _pe_header(exe)
    imports = _imports(exe)
    assert imports, "no imports read"
    assert imports <= SYSTEM_DLLS, "non-system imports: %s" % sorted(imports - SYSTEM_DLLS)
    # The dial-up library is bound at run time only.
    assert "RASAPI32.DLL" not in imports
    # FTP is the program's own, over Winsock.
    assert "WS2_32.DLL" in imports
    assert "WININET.DLL" not in imports


def test_resource_library_is_a_32bit_dll_importing_only_system_dlls():
    dll = os.path.join(harness.BIN, "langftp.dll")
    assert "PE32 executable (DLL)" in _pe_header(dll)
    assert _imports(dll) <= SYSTEM_DLLS


# ------------------------------------------------------------- PE reading
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24


class Pe:
    """The few parts of a PE file the checks below read: headers, sections
    and the resource tree."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        assert d[pe:pe + 4] == b"PE\0\0"
        (self.machine, sections, _, self.symbol_table, self.symbol_count, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", d, pe + 4)
        opt = pe + 24
        self.size_of_code = struct.unpack_from("<I", d, opt + 4)[0]
        self.entry_point = struct.unpack_from("<I", d, opt + 16)[0]
        directories = opt + 96
        self.dirs = [struct.unpack_from("<II", d, directories + 8 * i) for i in range(16)]
        self.sections = []
        table = opt + optional_size
        for i in range(sections):
            name, vsize, rva, rawsize, rawptr = struct.unpack_from("<8sIIII", d, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), vsize, rva, rawsize, rawptr))

    def at(self, rva):
        for _, vsize, start, rawsize, rawptr in self.sections:
            if start <= rva < start + max(vsize, rawsize):
                return rawptr + rva - start
        raise ValueError("rva %#x outside every section" % rva)

    def imports(self):
        rva, size = self.dirs[1]
        if not rva or not size:
            return []
        names, off = [], self.at(rva)
        while True:
            entry = struct.unpack_from("<IIIII", self.data, off)
            if not any(entry):
                return names
            n = self.at(entry[3])
            names.append(self.data[n:self.data.index(b"\0", n)].decode())
            off += 20

    def resources(self):
        """{(type, name): bytes} of the first language of every resource;
        names are numbers or upper-case strings."""
        rva, _ = self.dirs[2]
        if not rva:
            return {}
        base = self.at(rva)
        d = self.data

        def entries(off):
            named, ids = struct.unpack_from("<HH", d, base + off + 12)
            for i in range(named + ids):
                key, value = struct.unpack_from("<II", d, base + off + 16 + 8 * i)
                if key & 0x80000000:
                    p = base + (key & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", d, p)[0]
                    key = d[p + 2:p + 2 + 2 * length].decode("utf-16-le").upper()
                yield key, value

        out = {}
        for kind, v1 in entries(0):
            for name, v2 in entries(v1 & 0x7FFFFFFF):
                _, v3 = next(entries(v2 & 0x7FFFFFFF))
                data_rva, size = struct.unpack_from("<II", d, base + v3)
                out[(kind, name)] = d[self.at(data_rva):self.at(data_rva) + size]
        return out


def icon_sizes(resources, group):
    """Pixel sizes of the images of an icon group, read from the images
    themselves (bitmap header or PNG header)."""
    blob = resources[(RT_GROUP_ICON, group)]
    count = struct.unpack_from("<H", blob, 4)[0]
    sizes = []
    for i in range(count):
        width, _, _, _, _, _, _, image_id = struct.unpack_from("<BBBBHHIH", blob, 6 + 14 * i)
        image = resources[(RT_ICON, image_id)]
        if image.startswith(b"\x89PNG"):
            real = struct.unpack_from(">I", image, 16)[0]
        else:
            real = struct.unpack_from("<i", image, 4)[0]
        assert (width or 256) == real, (width, real)
        sizes.append(real)
    return sorted(sizes)


def _release_files():
    return [os.path.join(harness.BIN, n) for n in ("varnel.exe", "langftp.dll")]


def test_program_manifest_asks_for_themes_dpi_awareness_and_current_windows():
    import xml.etree.ElementTree as ET
    manifest = Pe(os.path.join(harness.BIN, "varnel.exe")).resources()[(RT_MANIFEST, 1)]
    root = ET.fromstring(manifest)
    tags = {e.tag.split("}")[1]: e for e in root.iter()}
    dependency = [e for e in root.iter() if e.tag.endswith("assemblyIdentity")
                  and e.get("name") == "Microsoft.Windows.Common-Controls"]
    assert len(dependency) == 1 and dependency[0].get("version") == "6.0.0.0"
    assert dependency[0].get("publicKeyToken") == "6595b64144ccf1df"
    # System-aware: the old flag for Windows 7 and 8, the named one for 10 and 11.
    assert tags["dpiAware"].text.strip() == "true"
    assert tags["dpiAwareness"].text.strip() == "system"
    supported = {e.get("Id") for e in root.iter() if e.tag.endswith("supportedOS")}
    assert supported == {
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",   # 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   # 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",   # 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",   # 10 and 11
    }
    assert tags["requestedExecutionLevel"].get("level") == "asInvoker"


def test_program_and_resource_library_carry_the_icon_in_every_size():
    ids = read_ids()
    expected = [16, 20, 24, 32, 48, 256]
    exe = Pe(os.path.join(harness.BIN, "varnel.exe")).resources()
    groups = sorted(name for kind, name in exe if kind == RT_GROUP_ICON)
    # Explorer shows a program's first icon group.
    assert groups and groups[0] == ids["IDI_APP"], groups
    assert icon_sizes(exe, ids["IDI_APP"]) == expected
    dll = Pe(os.path.join(harness.BIN, "langftp.dll")).resources()
    assert icon_sizes(dll, ids["IDI_APP"]) == expected


def test_release_files_are_stripped():
    for path in _release_files():
        pe = Pe(path)
        assert pe.symbol_table == 0 and pe.symbol_count == 0, path
        debug = [s[0] for s in pe.sections if s[0].startswith((".debug", "/"))]
        assert debug == [], (path, debug)


def test_resource_library_holds_resources_only():
    pe = Pe(os.path.join(harness.BIN, "langftp.dll"))
    assert pe.entry_point == 0, "no entry point, so no run-time start-up code"
    assert pe.size_of_code == 0
    assert pe.imports() == []
    assert pe.resources(), "the resources are there"


# ------------------------------------------------------------- layering
# app/ (start-up, main window, menu states, status window) sits on top: it
# uses the subsystems, and they never include from it.
SUBSYSTEMS_BELOW_APP = ("ftp", "dialup", "settings", "transcript")
_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def _included_files(path):
    """The checkout-relative names of the files `path` includes in quotes
    (its own folder first, then the checkout, as the build searches)."""
    with open(path, encoding="latin-1") as f:
        names = _INCLUDE.findall(f.read())
    out = set()
    for name in names:
        beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
        full = beside if os.path.exists(beside) else os.path.normpath(os.path.join(harness.ROOT, name))
        out.add(os.path.relpath(full, harness.ROOT).replace(os.sep, "/"))
    return out


def test_no_subsystem_below_app_includes_from_app():
    found = set()
    for folder in SUBSYSTEMS_BELOW_APP:
        for name in sorted(os.listdir(os.path.join(harness.ROOT, folder))):
            if not name.endswith((".cpp", ".h")):
                continue
            source = folder + "/" + name
            for included in _included_files(os.path.join(harness.ROOT, source)):
                if included.startswith("app/"):
                    found.add((source, included))
    assert not found, "includes from below into app/: %s" % sorted(found)


def test_core_includes_no_subsystem():
    # core/ sits below every subsystem: the status display and the pump are
    # reached from it, never the other way round.
    found = set()
    for name in sorted(os.listdir(os.path.join(harness.ROOT, "core"))):
        if name.endswith((".cpp", ".h")):
            for included in _included_files(os.path.join(harness.ROOT, "core", name)):
                if included.split("/")[0] in SUBSYSTEMS_BELOW_APP + ("app",):
                    found.add(("core/" + name, included))
    assert not found, "includes from core/ into a subsystem: %s" % sorted(found)
