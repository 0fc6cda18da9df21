#!/usr/bin/env python3
"""The README and the pages under docs/ as a reader follows them: every relative link reaches a file
(and a heading, by GitHub's anchor rules, when it names one), every command shown for one of the
project's programs uses options that program's --help lists, every script shown exists and knows its
options, each program's page lists the options its --help lists, and the README stays a front page.

usage: docs_test.py SOURCE_DIR BIN_DIR [--write-help]
  --write-help  put each program's current --help into its page's "Options" block instead of checking
"""
import os
import re
import shlex
import subprocess
import sys
import unicodedata

README_MAX_LINES = 200
# The programs built into BIN_DIR whose commands the pages show, each with a page of its own.
BUILT = ["kovex-server", "kovex-simulator", "kovex-find", "kovex-artgen"]
# The packaged launcher: a shell script without --help; its options are the cases it handles.
LAUNCHER = "kovexfuel"
LAUNCHER_SOURCE = "packaging/linux/kovexfuel.in"
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][A-Za-z0-9-]*)")
FENCE = re.compile(r"^ {0,3}(```+|~~~+)\s*([\w+-]*)")


def markdown_files(source):
    files = [os.path.join(source, "README.md")]
    for folder, _, names in os.walk(os.path.join(source, "docs")):
        for name in sorted(names):
            # Pages of features still being written are folded in later and checked then.
            if name.endswith(".md") and not name.startswith("notes-"):
                files.append(os.path.join(folder, name))
    return files


def split_fences(text):
    """(prose, blocks): the text with fenced blocks blanked, and each block as (info, first line, lines)."""
    prose, blocks, inside, fence, info, first, lines = [], [], False, "", "", 0, []
    for number, line in enumerate(text.split("\n"), 1):
        found = FENCE.match(line)
        if not inside and found:
            inside, fence, info, first, lines = True, found.group(1), found.group(2), number, []
            prose.append("")
        elif inside and line.strip().startswith(fence[0] * len(fence)) and not line.strip().strip(fence[0]):
            inside = False
            blocks.append((info, first, lines))
            prose.append("")
        elif inside:
            lines.append(line)
            prose.append("")
        else:
            prose.append(line)
    return "\n".join(prose), blocks


def without_code_spans(text):
    return re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), text, flags=re.S)


def code_spans(text):
    return [m.group(2).strip() for m in re.finditer(r"(`+)(.+?)\1", text, flags=re.S)]


def anchor_of(heading, seen):
    """GitHub's anchor for a heading: its text lower-cased, punctuation but - and _ dropped, blanks as -."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").replace("*", "")
    text = text.strip().lower()
    kept = "".join(c for c in text if c in " -_" or unicodedata.category(c)[0] in "LNM")
    anchor = kept.replace(" ", "-")
    count = seen.get(anchor, 0)
    seen[anchor] = count + 1
    return anchor if count == 0 else f"{anchor}-{count}"


def anchors(path):
    prose, _ = split_fences(open(path, encoding="utf-8").read())
    seen, found = {}, set()
    for line in prose.split("\n"):
        heading = re.match(r"^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$", line)
        if heading:
            found.add(anchor_of(heading.group(1), seen))
    found.update(re.findall(r"<a\s+(?:name|id)=\"([^\"]+)\"", prose))
    return found


def check_links(source, path, prose, errors):
    text = without_code_spans(prose)
    targets = re.findall(r"\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)", text)
    targets += re.findall(r"^ {0,3}\[[^\]]+\]:\s*(\S+)", text, flags=re.M)
    for target in targets:
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, flags=re.I):
            continue  # http:, https:, mailto: go outside the project
        file_part, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        where = os.path.relpath(path, source)
        if not os.path.realpath(linked).startswith(os.path.realpath(source) + os.sep):
            errors.append(f"{where}: link {target} leaves the project")
        elif not os.path.exists(linked):
            errors.append(f"{where}: link {target}: no such file")
        elif anchor and linked.endswith(".md") and anchor not in anchors(linked):
            errors.append(f"{where}: link {target}: no heading with that anchor in {os.path.relpath(linked, source)}")


def help_text(bin_dir, program):
    run = subprocess.run([os.path.join(bin_dir, program), "--help"], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=30)
    return run.stdout.decode("utf-8", "replace")


def program_options(source, bin_dir):
    options = {}
    for program in BUILT:
        options[program] = set(OPTION.findall(help_text(bin_dir, program))) | {"--help"}
    launcher = open(os.path.join(source, LAUNCHER_SOURCE), encoding="utf-8").read()
    options[LAUNCHER] = set(re.findall(r"^\s*(--[a-z-]+)\)", launcher, flags=re.M))
    options[LAUNCHER] |= set(re.findall(r"\"\$\{1:-\}\" = (--[a-z-]+)", launcher))
    return options


def commands(line):
    """Each simple command of a shell line, as its words."""
    line = re.sub(r"^\s*[$#>]\s+", "", line)
    try:
        lexer = shlex.shlex(line, posix=True, punctuation_chars=True)
        lexer.whitespace_split = True
        lexer.commenters = "#"
        words = list(lexer)
    except ValueError:
        return []
    found, current = [], []
    for word in words:
        if word and all(c in "();<>|&" for c in word):
            if current:
                found.append(current)
            current = []
        else:
            current.append(word)
    if current:
        found.append(current)
    return found


def check_command(source, where, words, options, errors):
    while words and (words[0] in ("sudo", "exec", "nohup", "then", "do", "!") or
                     re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]) and
                     os.path.basename(words[0].split("=", 1)[1]) not in options):
        words = words[1:]
    if not words:
        return
    first = words[0].split("=", 1)[1] if re.match(r"^\w+=", words[0]) else words[0]
    program = os.path.basename(first)
    program = program[:-4] if program.lower().endswith(".exe") else program
    shown = {OPTION.match(w).group(1) for w in words[1:] if OPTION.fullmatch(w.split("=", 1)[0])}
    if program in options:
        for option in sorted(shown - options[program]):
            errors.append(f"{where}: {program} has no option {option}: {' '.join(words)}")
    elif re.match(r"^(\./)?(scripts|tests|bench)/.*\.(sh|py)$", first):
        script = os.path.join(source, first)
        if not os.path.isfile(script):
            errors.append(f"{where}: no script {first}")
            return
        text = open(script, encoding="utf-8").read()
        for option in sorted(shown):
            if not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", text):
                errors.append(f"{where}: {first} does not know {option}")


def check_commands(source, path, prose, blocks, options, errors):
    rel = os.path.relpath(path, source)
    for info, first, lines in blocks:
        if info in ("ini", "systemd") and not any(LAUNCHER in l or "kovex-" in l for l in lines):
            continue
        for offset, line in enumerate(lines, 1):
            line = re.sub(r"^ExecStart=", "", line)
            for words in commands(line):
                check_command(source, f"{rel}:{first + offset}", words, options, errors)
    # Commands written into the text as code spans are held to the same options.
    for span in code_spans(prose):
        for words in commands(span.replace("\n", " ")):
            first = words[0]
            if os.path.basename(first).removesuffix(".exe") in options or re.match(r"^(scripts|tests|bench)/", first):
                check_command(source, f"{rel}: `{span}`", words, options, errors)


def options_block(text):
    """(start, end) line indexes of the fenced block under a page's '## Options' heading."""
    lines = text.split("\n")
    try:
        heading = lines.index("## Options")
    except ValueError:
        return None
    for i in range(heading + 1, len(lines)):
        if lines[i].startswith("## "):
            return None
        if lines[i].startswith("```"):
            for j in range(i + 1, len(lines)):
                if lines[j].startswith("```"):
                    return i, j
    return None


def check_program_pages(source, bin_dir, errors, write):
    for program in BUILT:
        page = os.path.join(source, "docs", program + ".md")
        if not os.path.isfile(page):
            errors.append(f"docs/{program}.md: missing (each program has a page)")
            continue
        text = open(page, encoding="utf-8").read()
        block = options_block(text)
        if block is None:
            errors.append(f"docs/{program}.md: no fenced block under '## Options'")
            continue
        lines = text.split("\n")
        helped = help_text(bin_dir, program).rstrip("\n")
        if write:
            lines[block[0]:block[1] + 1] = ["```text"] + helped.split("\n") + ["```"]
            with open(page, "w", encoding="utf-8") as out:
                out.write("\n".join(lines))
            continue
        listed = set(OPTION.findall("\n".join(lines[block[0] + 1:block[1]])))
        actual = set(OPTION.findall(helped))
        for option in sorted(actual - listed):
            errors.append(f"docs/{program}.md: {program} --help lists {option}, the page does not "
                          f"(docs_test.py SOURCE BIN --write-help brings the page up to date)")
        for option in sorted(listed - actual):
            errors.append(f"docs/{program}.md: lists {option}, which {program} --help does not")


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    source, bin_dir = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    errors = []
    check_program_pages(source, bin_dir, errors, "--write-help" in argv)
    options = program_options(source, bin_dir)
    for path in markdown_files(source):
        text = open(path, encoding="utf-8").read()
        prose, blocks = split_fences(text)
        check_links(source, path, prose, errors)
        check_commands(source, path, prose, blocks, options, errors)
    readme_lines = open(os.path.join(source, "README.md"), encoding="utf-8").read().count("\n")
    if readme_lines > README_MAX_LINES:
        errors.append(f"README.md: {readme_lines} lines, more than the front page's {README_MAX_LINES}")
    for error in errors:
        print(error)
    print(f"{len(markdown_files(source))} pages, {len(errors)} problem(s)")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
