"""The built product: what it is and what it imports."""
import os
import subprocess

import harness

SYSTEM_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "COMDLG32.DLL", "WININET.DLL",
               "RPCRT4.DLL", "MSVCRT.DLL", "ADVAPI32.DLL", "SHELL32.DLL", "COMCTL32.DLL"}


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


def test_resource_library_is_a_32bit_dll_importing_only_system_dlls():
    dll = os.path.join(harness.BIN, "langftp.dll")
    assert "PE32 executable (DLL)" in _pe_header(dll)
    assert _imports(dll) <= SYSTEM_DLLS
