#!/usr/bin/python3
"""Writes the WiX source of the Windows Installer package (for wixl) from the
folder that scripts/windows-build.sh lays out for the zip.

Usage: scripts/windows-msi.py STAGE VERSION ICON > Veldrune2009.wxs
(wixl then runs in STAGE, where ICON is too: wixl finds files by relative names only)

The package installs for the current user alone, without administrator rights,
into %LOCALAPPDATA%\\Programs\\Veldrune 2009\\: both programs, README.txt, the
example scripts and the sample databases; the Start menu folder "Veldrune 2009"
holds the desktop program and the README. Every component keeps its key in a
value of HKCU\\Software\\Quenlow\\Veldrune 2009\\Installed, the way a per-user
package should; removal takes those values, the files, the shortcuts and the
folders it made (a folder only when it is empty: the desktop program's
veldrune.ini, the user's own, keeps the program folder). The upgrade code never
changes, so that a newer package replaces an older one in place (a new product
code every build, a major upgrade). With ADDTOPATH=1 on msiexec's command line
the program folder goes on the user's PATH (scripts/windows-build.sh adds the
Environment table, which wixl does not write, with msibuild).
"""
import os
import sys
import uuid
from xml.sax.saxutils import quoteattr

UPGRADE_CODE = "8C3E5B0A-62D4-4F4B-9B3D-5E7A1C2F9D40"
# Component GUIDs are derived from the component's name: the same component
# keeps its GUID from one version to the next, as Windows Installer wants.
NAMESPACE = uuid.UUID(UPGRADE_CODE)
REGISTRY_KEY = r"Software\Quenlow\Veldrune 2009\Installed"


def guid(name):
    return str(uuid.uuid5(NAMESPACE, name)).upper()


def ident(prefix, name):
    """An MSI identifier (letters, digits, '_' and '.') for a file name."""
    clean = "".join(c if c.isalnum() and c.isascii() or c in "_." else "_" for c in name)
    return f"{prefix}_{clean}"[:72]


def keypath(component):
    return (f'        <RegistryValue Root="HKCU" Key="{REGISTRY_KEY}" Name="{component}" '
            f'Type="integer" Value="1" KeyPath="yes"/>')


def main():
    stage, version, icon = sys.argv[1:4]
    files = sorted(f for f in os.listdir(stage) if os.path.isfile(os.path.join(stage, f)))
    for needed in ("Veldrune2009.exe", "Veldrune2009CL.exe", "README.txt"):
        if needed not in files:
            sys.exit(f"{stage} has no {needed}")
    documents = [f for f in files if not f.lower().endswith(".exe")]
    # wixl takes file names relative to its current folder only: the caller runs it in STAGE.
    src = lambda *p: quoteattr(os.path.join(*p))

    out = []
    w = out.append
    w('<?xml version="1.0" encoding="utf-8"?>')
    w('<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">')
    w(f'  <Product Id="*" Name="Veldrune 2009" Language="2057" Version="{version}" Manufacturer="Quenlow"')
    w(f'           UpgradeCode="{UPGRADE_CODE}">')
    w('    <Package InstallerVersion="500" Compressed="yes" InstallScope="perUser"')
    w('             Description="Veldrune 2009: DataEase data extraction"')
    w(f'             Comments="Veldrune 2009 {version} for the current user" Manufacturer="Quenlow"/>')
    w('    <Media Id="1" Cabinet="veldrune.cab" EmbedCab="yes"/>')
    w('    <MajorUpgrade DowngradeErrorMessage="A newer version of Veldrune 2009 is already installed."/>')
    w(f'    <Icon Id="Veldrune2009.ico" SourceFile={quoteattr(icon)}/>')
    w('    <Property Id="ARPPRODUCTICON" Value="Veldrune2009.ico"/>')
    w('    <Property Id="ARPNOMODIFY" Value="1"/>')
    w('    <Property Id="ARPNOREPAIR" Value="1"/>')
    w('    <Directory Id="TARGETDIR" Name="SourceDir">')
    w('      <Directory Id="LocalAppDataFolder">')
    w('        <Directory Id="UserProgramsFolder" Name="Programs">')
    w('          <Directory Id="INSTALLDIR" Name="Veldrune 2009">')
    w('            <Component Id="Programs" Guid="%s" Win64="yes">' % guid("Programs"))
    w(keypath("Programs").replace("        <", "              <"))
    w(f'              <File Id="Veldrune2009.exe" Name="Veldrune2009.exe" Source={src("Veldrune2009.exe")}/>')
    w(f'              <File Id="Veldrune2009CL.exe" Name="Veldrune2009CL.exe" Source={src("Veldrune2009CL.exe")}/>')
    w('              <RemoveFolder Id="RemoveInstallDir" On="uninstall"/>')
    w('            </Component>')
    w('            <Component Id="Documents" Guid="%s" Win64="yes">' % guid("Documents"))
    w(keypath("Documents").replace("        <", "              <"))
    for f in documents:
        w(f'              <File Id={quoteattr(ident("doc", f))} Name={quoteattr(f)} Source={src(f)}/>')
    w('            </Component>')
    w('            <Component Id="PathOption" Guid="%s" Win64="yes">' % guid("PathOption"))
    w(keypath("PathOption").replace("        <", "              <"))
    w('            </Component>')
    components = ["Programs", "Documents", "PathOption"]

    # Each folder under the program folder (the sample databases, the scripts'
    # output folders): a component of its files, or one that makes it when it
    # is empty; removal takes the folder only when nothing of the user's is left in it.
    def folder(rel, depth):
        pad = "  " * depth
        name = os.path.basename(rel)
        dir_id = ident("dir", rel)
        comp = ident("folder", rel)
        components.append(comp)
        here = os.path.join(stage, rel)
        entries = sorted(os.listdir(here))
        w(f'{pad}<Directory Id={quoteattr(dir_id)} Name={quoteattr(name)}>')
        w(f'{pad}  <Component Id={quoteattr(comp)} Guid="{guid(rel)}" Win64="yes">')
        w(pad + keypath(comp).strip().join(["    ", ""]))
        inside = [e for e in entries if os.path.isfile(os.path.join(here, e))]
        for f in inside:
            w(f'{pad}    <File Id={quoteattr(ident(comp, f))} Name={quoteattr(f)} Source={src(rel, f)}/>')
        if not inside:
            w(f'{pad}    <CreateFolder/>')
        w(f'{pad}    <RemoveFolder Id={quoteattr(ident("remove", rel))} On="uninstall"/>')
        w(f'{pad}  </Component>')
        for e in entries:
            if os.path.isdir(os.path.join(here, e)):
                folder(os.path.join(rel, e), depth + 1)
        w(f'{pad}</Directory>')

    for e in sorted(os.listdir(stage)):
        if os.path.isdir(os.path.join(stage, e)):
            folder(e, 6)
    w('          </Directory>')
    w('        </Directory>')
    w('      </Directory>')
    w('      <Directory Id="ProgramMenuFolder">')
    w('        <Directory Id="MenuDir" Name="Veldrune 2009">')
    w('          <Component Id="Shortcuts" Guid="%s" Win64="yes">' % guid("Shortcuts"))
    w(keypath("Shortcuts").replace("        <", "            <"))
    w('            <Shortcut Id="DesktopShortcut" Name="Veldrune 2009" Description="Export DataEase databases"')
    w('                      Target="[INSTALLDIR]Veldrune2009.exe" WorkingDirectory="INSTALLDIR"/>')
    w('            <Shortcut Id="ReadmeShortcut" Name="Veldrune 2009 README" Description="Read me first"')
    w('                      Target="[INSTALLDIR]README.txt" WorkingDirectory="INSTALLDIR"/>')
    w('            <RemoveFolder Id="RemoveMenuDir" On="uninstall"/>')
    w('          </Component>')
    w('        </Directory>')
    w('      </Directory>')
    w('    </Directory>')
    w('    <Feature Id="Complete" Title="Veldrune 2009" Level="1">')
    for c in components + ["Shortcuts"]:
        w(f'      <ComponentRef Id="{c}"/>')
    w('    </Feature>')
    w('  </Product>')
    w('</Wix>')
    print("\n".join(out))


if __name__ == "__main__":
    main()
