#!/usr/bin/env python3
"""The help pages' check refuses what a browser engine would show wrong, and lets a sound page be.

    htmlcheck_test.py PATH/TO/htmlcheck.py
"""
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # the checker lives in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
import htmlcheck  # noqa: E402  (found through the folder given on the command line)

HEAD = ('<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd">\n'
        '<html><head><meta http-equiv="Content-Type" content="text/html; charset=windows-1252">'
        '<title>%s</title></head><body>\n')
TAIL = '</body></html>\n'
OTHER = HEAD % 'Other' + '<h2><a name="there">There</a></h2><p id="para">Text</p>' + TAIL

# (what is wrong, the body of page.html, the words the fault must hold); None: nothing is wrong.
CASES = [
    ('sound page', '<p>One <b>bold</b> word, <a href="other.html#there">a link</a>, <a href="#here">'
                   'another</a>, <a href="other.html#para">by id</a>, <img src="pic.png" alt="">.</p>'
                   '<h2 id="here">Here</h2><ul><li>item</li></ul><a href="http://example.com/">out</a>', None),
    ('unclosed element', '<p>Text <b>bold</p>', '</p> where </b>'),
    ('never closed', '<div><p>Text</p>', '</body> where </div>'),
    ('list inside paragraph', '<p>Steps:<ul><li>one</li></ul></p>', '<ul> inside a paragraph'),
    ('link to no page', '<p><a href="missing.html">x</a></p>', "points at nothing"),
    ('link to no anchor', '<p><a href="other.html#nowhere">x</a></p>', "has no anchor 'nowhere'"),
    ('own anchor missing', '<p><a href="#nowhere">x</a></p>', "page.html has no anchor"),
    ('picture missing', '<p><img src="gone.png" alt=""></p>', "src='gone.png' points at nothing"),
    ('anchor twice', '<h2 id="a">A</h2><h2><a name="a">B</a></h2>', "anchor 'a' named twice"),
    ('end of void element', '<p>One<br></br>two</p>', '</br> closes an element'),
]


class HelpPageCheck(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, 'other.html'), 'w', encoding='cp1252') as f:
                f.write(OTHER)
            with open(os.path.join(folder, 'pic.png'), 'wb') as f:
                f.write(b'\x89PNG')
            page = os.path.join(folder, 'page.html')
            for what, body, fault in CASES:
                with self.subTest(what):
                    with open(page, 'w', encoding='cp1252') as f:
                        f.write(HEAD % 'Page' + body + TAIL)
                    faults = htmlcheck.check([page, os.path.join(folder, 'other.html')])
                    if fault is None:
                        self.assertEqual(faults, [])
                    else:
                        self.assertTrue(any(fault in f for f in faults), faults)

    def test_head_and_encoding(self):
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, 'page.html')
            cases = [
                ('no title', (HEAD % '').encode('cp1252') + b'<p>x</p>' + TAIL.encode(), 'no title'),
                ('no doctype', (HEAD % 'T').split('\n', 1)[1].encode() + b'<p>x</p>' + TAIL.encode(),
                 'no document type'),
                # UTF-8 bytes in a page that says windows-1252 show as mojibake; 0x81 is no character.
                ('wrong bytes', (HEAD % 'T').encode() + b'<p>\x81</p>' + TAIL.encode(), 'not windows-1252'),
                ('no charset', b'<!DOCTYPE html><html><head><title>T</title></head><body><p>\xe9</p></body></html>',
                 'no character set'),
            ]
            for what, data, fault in cases:
                with self.subTest(what):
                    with open(page, 'wb') as f:
                        f.write(data)
                    faults = htmlcheck.check([page])
                    self.assertTrue(any(fault in f for f in faults), faults)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
