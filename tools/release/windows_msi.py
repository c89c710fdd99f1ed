#!/usr/bin/env python3
"""Builds the Windows Installer packages: OUT_DIR/mki-VERSION-windows.msi for
64-bit Windows (both WIC decoders, each in its registry view, and both Susie
modules) and OUT_DIR/mki-VERSION-windows-x86.msi for 32-bit Windows (the
32-bit decoder and mki.spi).

    windows_msi.py --version 1.0.0 --dist DIR --out DIR [--report-address TEXT]

DIR holds mki.spi, mki.sph, mki-wic32.dll and mki-wic64.dll. The packages
are made with wixl and finished with msibuild (msitools): component
conditions and the final dialog, which wixl does not write, are added to its
tables afterwards.

The registration is the installer's own Registry table, the same keys and
values DllRegisterServer writes, so a repair puts back a deleted key and an
uninstall removes what the package wrote. Explorer's .mki values, which
another program may have set before, each sit in a component of their own
that installs only where the value is not there yet (or where an earlier mki
package wrote it): another program's value is never taken over, and never
removed.

Two runs over the same files give the same bytes, from any folder: fixed
codes, derived from the version and the files' sums, and the clock held
still (faketime) while wixl and msibuild stamp the package.
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import uuid
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import windows_zip  # noqa: E402  (the read-me texts, as the zip has them)

# The time every package is stamped with, and its files' times in the cabinet.
STAMP = "2026-01-01 00:00:00"
STAMP_SECONDS = 1767225600
# mki's own namespace for the codes derived here.
NAMESPACE = uuid.UUID("5d0f3c1e-8a47-4b2f-9c36-2e7f1a9b4d60")
UPGRADE_CODES = {"x64": "7C1A2E53-0B9D-4F6E-8A21-5D3C9F4E7B10",
                 "x86": "2E6B9D41-7A3C-4C58-B0F2-9E1D6A5C3B47"}

CLSID = "{EB871A29-B636-4F54-857C-693B7AF75DC8}"
CATEGORY = "{7ED96837-96F0-4812-B211-F13C24117ED3}"
VENDOR = "{8B559862-E306-4F20-8962-9BB999AE1F85}"
CONTAINER = "{652435D4-F0DF-4E8F-AE45-8F883AD02460}"
PIXEL_FORMAT = "{6FDDC324-4E03-4BFE-B185-3D77768DC903}"
FRIENDLY_NAME = "MAKI v1 Decoder (mki)"
# WIC's pattern: "MAKI01" at the start, every bit compared.
SIGNATURE_HEX = "4D414B493031"
MASK_HEX = "FFFFFFFFFFFF"
CLASSES = "Software\\Classes"
CURRENT_VERSION = "Software\\Microsoft\\Windows\\CurrentVersion"
# wixl drops a registry search without a value name; this name stands for
# the key's default value until the finished table says so.
DEFAULT_VALUE = "mki-default-value"
# Where the package keeps what it needs on a repair or an upgrade.
INSTALLER_KEY = "Software\\mki\\Installer"

# Explorer's .mki values: (id, key, value name, what mki writes), as the
# DLLs' own registration writes them where they are missing.
SHARED_VALUES = [
    ("ContentType", f"{CLASSES}\\.mki", "Content Type", "image/x-maki"),
    ("PerceivedType", f"{CLASSES}\\.mki", "PerceivedType", "image"),
    ("Thumbnail", f"{CLASSES}\\.mki\\ShellEx\\{{E357FCCD-A995-4576-B01F-234630154E96}}", "",
     "{C7657C4A-9F68-40FA-A4DF-96BC08EB3551}"),
    ("Preview", f"{CLASSES}\\.mki\\ShellEx\\{{8895B1C6-B41F-4C1C-A562-0D564250836F}}", "",
     "{FFE2A43C-56B9-4BF5-9A79-CC6D4285608A}"),
    ("PreviewVerb", f"{CLASSES}\\SystemFileAssociations\\.mki\\ShellEx\\ContextMenuHandlers"
     "\\ShellImagePreview", "", "{FFE2A43C-56B9-4BF5-9A79-CC6D4285608A}"),
    ("PropertyHandler", f"{CURRENT_VERSION}\\PropertySystem\\PropertyHandlers\\.mki", "",
     "{A38B883C-1682-497E-97B0-0A3A9E801682}"),
    ("KindMap", f"{CURRENT_VERSION}\\Explorer\\KindMap", ".mki", "picture"),
]

# The final page's two paragraphs ([INSTALLDIR] is where the files went).
FINAL_TEXTS_EN = (
    "mki is installed in [INSTALLDIR]. Programs that read pictures through WIC "
    "(Explorer, Photo Viewer) now open .mki files; sign out and in again so that Explorer "
    "shows their thumbnails.",
    "Susie plug-ins: in your viewer, set the plug-in folder to [INSTALLDIR], or copy "
    "{MODULES} from there into the folder the viewer loads plug-ins from. README-en.txt "
    "there says more.")


def code(*parts):
    return str(uuid.uuid5(NAMESPACE, "\0".join(parts))).upper()


def sub(parent, tag, **attributes):
    return ET.SubElement(parent, tag, {k: str(v) for k, v in attributes.items()})


def registry_values(parent, key, values):
    """values: (name, type, value); name None for the key's default value."""
    for name, kind, value in values:
        attributes = {"Root": "HKLM", "Key": key, "Type": kind, "Value": value}
        if name is not None:
            attributes["Name"] = name
        sub(parent, "RegistryValue", **attributes)


def class_registry(component, width, file_id, wic_version):
    """The decoder's class and WIC's category entry, as DllRegisterServer
    writes them, pointing at the installed DLL."""
    clsid = f"{CLASSES}\\CLSID\\{CLSID}"
    path = f"[#{file_id}]"
    mark = "mki x64" if width == 64 else "mki x86"
    registry_values(component, clsid, [
        (None, "string", FRIENDLY_NAME), ("FriendlyName", "string", FRIENDLY_NAME),
        ("Author", "string", "mki"), ("Vendor", "string", VENDOR),
        ("ContainerFormat", "string", CONTAINER), ("Version", "string", wic_version),
        ("SpecVersion", "string", "1.0.0.0"), ("MimeTypes", "string", "image/x-maki"),
        ("FileExtensions", "string", ".mki"), ("SupportsAnimation", "integer", 0),
        ("SupportsChromakey", "integer", 0), ("SupportsLossless", "integer", 1),
        ("SupportsMultiframe", "integer", 0), (mark, "string", path)])
    registry_values(component, f"{clsid}\\InprocServer32",
                    [(None, "string", path), ("ThreadingModel", "string", "Both")])
    registry_values(component, f"{clsid}\\Patterns\\0", [
        ("Position", "integer", 0), ("Length", "integer", 6),
        ("Pattern", "binary", SIGNATURE_HEX), ("Mask", "binary", MASK_HEX),
        ("EndOfStream", "integer", 0)])
    registry_values(component, f"{CLASSES}\\CLSID\\{CATEGORY}\\Instance\\{CLSID}",
                    [("CLSID", "string", CLSID), ("FriendlyName", "string", FRIENDLY_NAME)])


def build_wxs(platform, version, files, report_address):
    """The package's WiX source, and the component conditions to add."""
    wic_version = f"{version}.0"
    widths = widths_of(platform)
    modules = ["mki.spi", "mki.sph"] if platform == "x64" else ["mki.spi"]
    conditions = {}
    wix = ET.Element("Wix", xmlns="http://schemas.microsoft.com/wix/2006/wi")
    product = sub(wix, "Product", Id=code("product", platform, version, files["digest"]),
                  Name="mki", Language=1033, Version=version, Manufacturer="mki",
                  UpgradeCode=UPGRADE_CODES[platform])
    sub(product, "Package", Id=code("package", platform, version, files["digest"]),
        InstallerVersion=500 if platform == "x64" else 300, Compressed="yes",
        InstallScope="perMachine", Manufacturer="mki",
        Description="mki: MAKI v1 pictures in Windows programs and Susie plug-in viewers")
    sub(product, "MajorUpgrade", DowngradeErrorMessage="A newer mki is already installed.")
    sub(product, "Media", Id=1, Cabinet="mki.cab", EmbedCab="yes")
    if platform == "x64":
        condition = sub(product, "Condition",
                        Message="This package is for 64-bit Windows; on 32-bit Windows use "
                                f"mki-{version}-windows-x86.msi.")
        condition.text = "VersionNT64"
    else:
        condition = sub(product, "Condition",
                        Message="This package is for 32-bit Windows; on 64-bit Windows use "
                                f"mki-{version}-windows.msi.")
        condition.text = "NOT VersionNT64"
    for name, value in (("ARPNOMODIFY", 1), ("ARPCOMMENTS", "MAKI v1 pictures for WIC and "
                                                            "Susie plug-in viewers")):
        sub(product, "Property", Id=name, Value=value)
    if report_address:
        sub(product, "Property", Id="ARPHELPLINK", Value=report_address)

    # What earlier runs left for this one: the plug-in folder an
    # administrator named, and which of Explorer's values mki wrote.
    saved = sub(product, "Property", Id="SAVEDPLUGINFOLDER")
    sub(saved, "RegistrySearch", Id="SearchPluginFolder", Root="HKLM", Key=INSTALLER_KEY,
        Name="PluginFolder", Type="raw", Win64="yes" if platform == "x64" else "no")
    for width in widths:
        for ident, key, name, _ in SHARED_VALUES:
            win64 = "yes" if width == 64 else "no"
            there = sub(product, "Property", Id=f"THERE{ident.upper()}{width}")
            sub(there, "RegistrySearch", Id=f"There{ident}{width}", Root="HKLM", Key=key,
                Name=name or DEFAULT_VALUE, Type="raw", Win64=win64)
            ours = sub(product, "Property", Id=f"OURS{ident.upper()}{width}")
            sub(ours, "RegistrySearch", Id=f"Ours{ident}{width}", Root="HKLM",
                Key=f"{INSTALLER_KEY}\\{width}-bit", Name=ident, Type="raw", Win64=win64)

    target = sub(product, "Directory", Id="TARGETDIR", Name="SourceDir")
    program_files = sub(target, "Directory",
                        Id="ProgramFiles64Folder" if platform == "x64" else "ProgramFilesFolder")
    install = sub(program_files, "Directory", Id="INSTALLDIR", Name="mki")
    # Where the copies go: the folder PLUGINFOLDER names. Not the property
    # itself, which a directory would always set to some path.
    plugin_folder = sub(target, "Directory", Id="PLUGINCOPYDIR")
    components = []

    def component(parent, ident, width):
        components.append(ident)
        return sub(parent, "Component", Id=ident, Guid=code("component", platform, ident),
                   Win64="yes" if width == 64 else "no")

    for width in widths:
        ident = f"Wic{width}"
        part = component(install, ident, width)
        sub(part, "File", Id=f"wic{width}", Name=f"mki-wic{width}.dll",
            Source=files[f"mki-wic{width}.dll"], KeyPath="yes")
        class_registry(part, width, f"wic{width}", wic_version)
    for module in modules:
        ident = "Module" + module.split(".")[1].capitalize()
        part = component(install, ident, 32)
        sub(part, "File", Id=module.replace(".", "_"), Name=module, Source=files[module],
            KeyPath="yes")
        copy = component(plugin_folder, ident + "Copy", 32)
        sub(copy, "File", Id="copy_" + module.replace(".", "_"), Name=module,
            Source=files[module], KeyPath="yes")
        conditions[ident + "Copy"] = "PLUGINFOLDER"
    texts = component(install, "Texts", 32)
    for index, name in enumerate(("README-en.txt", "README-ja.txt", "LICENSE.txt")):
        sub(texts, "File", Id=f"text{index}", Name=name, Source=files[name],
            KeyPath="yes" if index == 0 else "no")
    remember = component(install, "PluginFolderRecord", 32 if platform == "x86" else 64)
    sub(remember, "RegistryValue", Root="HKLM", Key=INSTALLER_KEY, Name="PluginFolder",
        Type="string", Value="[PLUGINFOLDER]", KeyPath="yes")
    conditions["PluginFolderRecord"] = "PLUGINFOLDER"
    for width in widths:
        for ident, key, name, value in SHARED_VALUES:
            part = component(install, f"{ident}{width}", width)
            attributes = {"Root": "HKLM", "Key": key, "Type": "string", "Value": value}
            if name:
                attributes["Name"] = name
            sub(part, "RegistryValue", KeyPath="yes", **attributes)
            # The record that this value is mki's, for a later upgrade.
            sub(part, "RegistryValue", Root="HKLM", Key=f"{INSTALLER_KEY}\\{width}-bit",
                Name=ident, Type="integer", Value=1)
            conditions[f"{ident}{width}"] = (f"NOT THERE{ident.upper()}{width} OR "
                                             f"OURS{ident.upper()}{width}")

    feature = sub(product, "Feature", Id="Complete", Title="mki", Level=1)
    for ident in components:
        sub(feature, "ComponentRef", Id=ident)
    # The plug-in folder named on an earlier run, unless this one names one.
    sub(product, "CustomAction", Id="RestorePluginFolder", Property="PLUGINFOLDER",
        Value="[SAVEDPLUGINFOLDER]")
    sub(product, "CustomAction", Id="SetPluginCopyDir", Property="PLUGINCOPYDIR",
        Value="[PLUGINFOLDER]")
    for sequence in ("InstallUISequence", "InstallExecuteSequence"):
        table = sub(product, sequence)
        custom = sub(table, "Custom", Action="RestorePluginFolder", Sequence=51)
        custom.text = "SAVEDPLUGINFOLDER AND NOT PLUGINFOLDER"
        custom = sub(table, "Custom", Action="SetPluginCopyDir", Sequence=52)
        custom.text = "PLUGINFOLDER"
    return ET.tostring(wix, encoding="unicode"), conditions, modules


def widths_of(platform):
    return (64, 32) if platform == "x64" else (32,)


def class_keys_sql(widths):
    """The keys that hold no value, which wixl does not write: the class key
    and WIC's instance key go whole on uninstall (both are mki's alone), the
    pixel format key is made under the class."""
    rows = []
    for width in widths:
        for ident, key in ((f"ClassKey{width}", f"{CLASSES}\\CLSID\\{CLSID}"),
                           (f"FormatKey{width}", f"{CLASSES}\\CLSID\\{CLSID}\\Formats\\"
                                                 f"{PIXEL_FORMAT}"),
                           (f"InstanceKey{width}", f"{CLASSES}\\CLSID\\{CATEGORY}\\Instance"
                                                   f"\\{CLSID}")):
            rows.append("INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, "
                        f"`Component_`) VALUES ('{ident}', 2, '{key}', '*', 'Wic{width}')")
    return rows


def final_dialog_sql(modules):
    """The one dialog of a full-interface install: the last page, which says
    where the files are and how a viewer finds the plug-ins."""
    first, second = (text.replace("{MODULES}", " and ".join(modules)) for text in FINAL_TEXTS_EN)
    return [
        "CREATE TABLE `Dialog` (`Dialog` CHAR(72) NOT NULL, `HCentering` SHORT NOT NULL, "
        "`VCentering` SHORT NOT NULL, `Width` SHORT NOT NULL, `Height` SHORT NOT NULL, "
        "`Attributes` LONG, `Title` CHAR(128) LOCALIZABLE, `Control_First` CHAR(50) NOT NULL, "
        "`Control_Default` CHAR(50), `Control_Cancel` CHAR(50) PRIMARY KEY `Dialog`)",
        "CREATE TABLE `Control` (`Dialog_` CHAR(72) NOT NULL, `Control` CHAR(50) NOT NULL, "
        "`Type` CHAR(20) NOT NULL, `X` SHORT NOT NULL, `Y` SHORT NOT NULL, "
        "`Width` SHORT NOT NULL, `Height` SHORT NOT NULL, `Attributes` LONG, "
        "`Property` CHAR(50), `Text` CHAR(0) LOCALIZABLE, `Control_Next` CHAR(50), "
        "`Help` CHAR(50) LOCALIZABLE PRIMARY KEY `Dialog_`, `Control`)",
        "CREATE TABLE `ControlEvent` (`Dialog_` CHAR(72) NOT NULL, `Control_` CHAR(50) NOT NULL, "
        "`Event` CHAR(50) NOT NULL, `Argument` CHAR(255) NOT NULL, `Condition` CHAR(255), "
        "`Ordering` SHORT PRIMARY KEY `Dialog_`, `Control_`, `Event`, `Argument`, `Condition`)",
        # Visible and modal, 370 x 200 dialog units.
        "INSERT INTO `Dialog` (`Dialog`, `HCentering`, `VCentering`, `Width`, `Height`, "
        "`Attributes`, `Title`, `Control_First`, `Control_Default`, `Control_Cancel`) "
        "VALUES ('FinishedDialog', 50, 50, 370, 200, 3, '[ProductName] is installed', "
        "'Finish', 'Finish', 'Finish')",
        "INSERT INTO `Control` (`Dialog_`, `Control`, `Type`, `X`, `Y`, `Width`, `Height`, "
        "`Attributes`, `Text`, `Control_Next`) VALUES ('FinishedDialog', 'Installed', 'Text', "
        f"15, 15, 340, 60, 3, '{first}', 'Plugins')",
        "INSERT INTO `Control` (`Dialog_`, `Control`, `Type`, `X`, `Y`, `Width`, `Height`, "
        "`Attributes`, `Text`, `Control_Next`) VALUES ('FinishedDialog', 'Plugins', 'Text', "
        f"15, 85, 340, 70, 3, '{second}', 'Finish')",
        "INSERT INTO `Control` (`Dialog_`, `Control`, `Type`, `X`, `Y`, `Width`, `Height`, "
        "`Attributes`, `Text`, `Control_Next`) VALUES ('FinishedDialog', 'Finish', 'PushButton', "
        "290, 170, 66, 17, 3, 'Finish', 'Installed')",
        "INSERT INTO `ControlEvent` (`Dialog_`, `Control_`, `Event`, `Argument`, `Condition`, "
        "`Ordering`) VALUES ('FinishedDialog', 'Finish', 'EndDialog', 'Return', '1', 1)",
        # Sequence -1: shown when the installation has succeeded.
        "INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) "
        "VALUES ('FinishedDialog', 'NOT Installed OR REINSTALL', -1)",
    ]


def stage(version, dist, folder, report_address):
    """The files to ship, with fixed times: the cabinet keeps them."""
    files = {}
    sums = hashlib.sha256()
    for name in ("mki-wic64.dll", "mki-wic32.dll", "mki.spi", "mki.sph"):
        with open(os.path.join(dist, name), "rb") as f:
            data = f.read()
        files[name] = data
    for name, data in windows_zip.entries(version, [], report_address):
        if name != "SHA256SUMS.txt":
            files[name] = data
    paths = {}
    for name in sorted(files):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(files[name])
        os.utime(path, (STAMP_SECONDS, STAMP_SECONDS))
        sums.update(name.encode() + b"\0" + hashlib.sha256(files[name]).digest())
        paths[name] = name  # relative to the build folder: no machine path inside
    paths["digest"] = sums.hexdigest()
    return paths


def run_stamped(command, cwd):
    # Held still in UTC (-f: an absolute time stops the clock, where plain
    # faketime only starts it there and lets it run, so a slow build would
    # stamp a later second), so the package's times never depend on when or
    # where it is built.
    env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
    subprocess.run(["faketime", "-f", STAMP] + command, cwd=cwd, env=env, check=True,
                   stdout=subprocess.DEVNULL)


def build_package(platform, version, dist, out, report_address):
    suffix = "" if platform == "x64" else "-x86"
    path = os.path.abspath(os.path.join(out, f"mki-{version}-windows{suffix}.msi"))
    with tempfile.TemporaryDirectory() as work:
        files = stage(version, dist, work, report_address)
        wxs, conditions, modules = build_wxs(platform, version, files, report_address)
        with open(os.path.join(work, "mki.wxs"), "w", encoding="utf-8") as f:
            f.write(wxs)
        run_stamped(["wixl", "-a", platform, "-o", "mki.msi", "mki.wxs"], work)
        queries = [f"UPDATE `Component` SET `Condition` = '{condition}' "
                   f"WHERE `Component` = '{ident}'" for ident, condition in conditions.items()]
        queries += [f"UPDATE `RegLocator` SET `Name` = '' WHERE `Name` = '{DEFAULT_VALUE}'",
                    # The folder an administrator names reaches the installing service.
                    "UPDATE `Property` SET `Value` = 'PLUGINFOLDER;WIX_DOWNGRADE_DETECTED;"
                    "WIX_UPGRADE_DETECTED' WHERE `Property` = 'SecureCustomProperties'"]
        # Binary data is "#x" and its hex digits; wixl writes the digits alone.
        queries += [f"UPDATE `Registry` SET `Value` = '#x{digits}' WHERE `Value` = '{digits}'"
                    for digits in (SIGNATURE_HEX, MASK_HEX)]
        queries += class_keys_sql(widths_of(platform))
        queries += final_dialog_sql(modules)
        for query in queries:
            run_stamped(["msibuild", "mki.msi", "-q", query], work)
        template = ("x64" if platform == "x64" else "Intel") + ";1033"
        run_stamped(["msibuild", "mki.msi", "-s", "mki", "mki", template,
                     "{" + code("package", platform, version, files["digest"]) + "}"], work)
        os.makedirs(out, exist_ok=True)
        shutil.copyfile(os.path.join(work, "mki.msi"), path + ".part")
        os.replace(path + ".part", path)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True, help="the release's version, e.g. 1.0.0")
    parser.add_argument("--dist", required=True, help="folder with the four DLLs")
    parser.add_argument("--out", required=True, help="folder to write the packages to")
    parser.add_argument("--report-address", default="",
                        help="where users report problems (empty: no such line)")
    parser.add_argument("--platform", choices=("x64", "x86"), action="append",
                        help="build only this package (default: both)")
    args = parser.parse_args()
    for platform in args.platform or ("x64", "x86"):
        print(os.path.relpath(build_package(platform, args.version, args.dist, args.out,
                                            args.report_address)))


if __name__ == "__main__":
    main()
