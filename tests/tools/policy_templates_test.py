#!/usr/bin/env python3
"""The administrative templates against what the programs read: a value the programs obey but no
policy declares can never be set by an administrator, one declared twice is set by two policies
that fight, and a string or presentation missing from one language's .adml makes the Group Policy
editor refuse the whole template on PCs in that language."""
import copy
import os
import re
import sys
import unittest
import xml.etree.ElementTree as ET

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(TOP, "tools"))
import policy  # noqa: E402

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
POLICY_DIR = os.path.join(TOP, "installer", "policy")
LOCALES = ["en-US", "de-DE", "fr-FR", "es-ES", "it-IT", "nl-NL", "pt-BR"]
# Which presentation control shows which kind of element.
PRESENTS = {"enum": "dropdownList", "text": "textBox", "boolean": "checkBox", "decimal": "decimalTextBox",
            "multiText": "multiTextBox", "list": "listBox"}


def header_names():
    """The policy key and the value names the programs read, from the header they read them with."""
    text = open(os.path.join(TOP, "common", "policy.h"), encoding="utf-8").read()
    key = re.search(r'#define TOLVA_POLICY_KEY L"(.*)"', text).group(1).replace("\\\\", "\\")
    names = re.findall(r'#define POLICY_\w+ L"(\w+)"', text)
    return key, names


def tag(element):
    return element.tag.split("}")[1]


def declared_values(admx):
    """(policy name, key, value name, registry type) for every value a policy writes."""
    for pol in admx.iterfind(".//p:policies/p:policy", NS):
        key = pol.get("key")
        if pol.get("valueName"):
            yield pol.get("name"), key, pol.get("valueName"), "REG_DWORD"
        for element in pol.iterfind("p:elements/*", NS):
            kind = tag(element)
            if kind == "text":
                kind = "REG_EXPAND_SZ" if element.get("expandable") == "true" else "REG_SZ"
            elif kind in ("enum", "boolean", "decimal"):
                kind = "REG_DWORD"
            yield pol.get("name"), element.get("key", key), element.get("valueName"), kind


def check_admx(admx, key, names):
    problems = []
    values = list(declared_values(admx))
    for name in names:
        owners = [v for v in values if v[2] == name]
        if len(owners) != 1:
            problems.append(f"{name} is declared by {len(owners)} policies")
    for pol, value_key, value, _ in values:
        if value not in names:
            problems.append(f"{pol} writes {value}, which no program reads")
        if value_key != key:
            problems.append(f"{pol} writes {value} under {value_key}, not {key}")
    policy_names = [p.get("name") for p in admx.iterfind(".//p:policy", NS)]
    if len(policy_names) != len(set(policy_names)):
        problems.append("two policies share a name")
    supported = {d.get("name") for d in admx.iterfind(".//p:supportedOn/p:definitions/p:definition", NS)}
    categories = {c.get("name") for c in admx.iterfind(".//p:categories/p:category", NS)}
    for pol in admx.iterfind(".//p:policy", NS):
        for ref in pol.iterfind("p:supportedOn", NS):
            if ref.get("ref") not in supported:
                problems.append(f"{pol.get('name')}: supportedOn {ref.get('ref')} is not defined")
        parents = [c.get("ref") for c in pol.iterfind("p:parentCategory", NS)]
        if not parents or any(c not in categories for c in parents):
            problems.append(f"{pol.get('name')}: category {parents} is not defined")
        if pol.get("class") not in ("Machine", "User", "Both"):
            problems.append(f"{pol.get('name')}: class {pol.get('class')}")
    return problems


def check_adml(admx, adml, locale):
    problems = []
    strings = [s.get("id") for s in adml.iterfind(".//p:stringTable/p:string", NS)]
    if len(strings) != len(set(strings)):
        problems.append(f"{locale}: a string id is there twice")
    presentations = {p.get("id"): p for p in adml.iterfind(".//p:presentationTable/p:presentation", NS)}
    text = ET.tostring(admx, encoding="unicode")
    for used in sorted(set(re.findall(r"\$\(string\.(\w+)\)", text))):
        if used not in strings:
            problems.append(f"{locale}: string {used} is missing")
    for pol in admx.iterfind(".//p:policy", NS):
        ref = pol.get("presentation")
        elements = {e.get("id"): tag(e) for e in pol.iterfind("p:elements/*", NS)}
        if not ref:
            if elements:
                problems.append(f"{pol.get('name')} has elements but no presentation")
            continue
        pid = re.fullmatch(r"\$\(presentation\.(\w+)\)", ref)
        shown = presentations.get(pid.group(1)) if pid else None
        if shown is None:
            problems.append(f"{locale}: presentation {ref} is missing")
            continue
        controls = {c.get("refId"): tag(c) for c in shown if c.get("refId")}
        if set(controls) != set(elements):
            problems.append(f"{locale}: {pol.get('name')} shows {sorted(controls)}, declares {sorted(elements)}")
        for element_id, kind in elements.items():
            if element_id in controls and controls[element_id] != PRESENTS.get(kind):
                problems.append(f"{locale}: {element_id} ({kind}) is shown as {controls[element_id]}")
    return problems


def readme_policies():
    """The value names in the first column of README's Group Policy table."""
    text = open(os.path.join(TOP, "README.md"), encoding="utf-8").read()
    section = re.search(r"^## Group Policy\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if not section:
        return set()
    return set(re.findall(r"^\| `(\w+)` \|", section.group(1), re.M))


class Templates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.admx = ET.parse(os.path.join(POLICY_DIR, "Tolva.admx")).getroot()
        cls.adml = {loc: ET.parse(os.path.join(POLICY_DIR, loc, "Tolva.adml")).getroot() for loc in LOCALES}
        cls.key, cls.names = header_names()

    def test_every_value_the_programs_read_has_one_policy(self):
        self.assertGreater(len(self.names), 0, "no policy names found in common/policy.h")
        self.assertEqual(check_admx(self.admx, self.key, self.names), [])

    def test_every_language_has_every_string_and_presentation(self):
        for loc in LOCALES:
            with self.subTest(loc=loc):
                self.assertEqual(check_adml(self.admx, self.adml[loc], loc), [])

    def test_the_checks_see_faults(self):
        # A checker that passes everything would let a broken template ship.
        admx = copy.deepcopy(self.admx)
        policies = admx.find("p:policies", NS)
        policies.append(copy.deepcopy(policies.find("p:policy[@name='DisplayDueDate']", NS)))
        self.assertTrue(any("declared by 2" in p for p in check_admx(admx, self.key, self.names)))
        self.assertIn("Unheard is declared by 0 policies", check_admx(self.admx, self.key, self.names + ["Unheard"]))
        adml = copy.deepcopy(self.adml["de-DE"])
        table = adml.find(".//p:stringTable", NS)
        table.remove(table.find("p:string[@id='AutoUpdate_Ask']", NS))
        shown = adml.find(".//p:presentation[@id='Language']", NS)
        shown.remove(shown.find("p:checkBox", NS))
        problems = check_adml(self.admx, adml, "de-DE")
        self.assertIn("de-DE: string AutoUpdate_Ask is missing", problems)
        self.assertTrue(any("Language shows" in p for p in problems), problems)

    def test_the_policy_tool_writes_the_declared_types(self):
        declared = {value: kind for _, _, value, kind in declared_values(self.admx)}
        tool = {name: kind for name, (kind, _) in policy.POLICIES.items()}
        self.assertEqual(tool, declared)

    def test_readme_lists_every_policy(self):
        self.assertEqual(readme_policies(), set(self.names))

    def test_setup_installs_and_removes_every_template(self):
        nsi = open(os.path.join(TOP, "installer", "Tolva.nsi"), encoding="utf-8").read()
        wanted = ['File "/oname=$WINDIR\\PolicyDefinitions\\Tolva.admx" "${SOURCE}/policy/Tolva.admx"',
                  'Delete "$WINDIR\\PolicyDefinitions\\Tolva.admx"']
        for loc in LOCALES:
            wanted += [f'File "/oname=$WINDIR\\PolicyDefinitions\\{loc}\\Tolva.adml" "${{SOURCE}}/policy/{loc}/Tolva.adml"',
                       f'Delete "$WINDIR\\PolicyDefinitions\\{loc}\\Tolva.adml"']
        self.assertEqual([line for line in wanted if line not in nsi], [])


if __name__ == "__main__":
    unittest.main()
