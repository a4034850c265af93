// The module formats the page's program links: the show plays GDM modules
// only (the music kit turns any other away), so the loaders of every other
// format, which are most of libopenmpt's code, are left out at the link. The
// library is not changed: its table of formats names each format's probe and
// loader, and this writes a C file that defines those symbols as a probe that
// never matches and a loader that loads nothing, so that the archive members
// holding the real ones are never linked. A member is left out only where
// nothing else that may be linked refers to anything else it defines; the
// rest stay as they are.
//
//   node formats.mjs NM LIBOPENMPT.a OUTPUT.c
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';

const [nm, archive, output] = process.argv.slice(2);
const listed = spawnSync(nm, ['--print-file-name', archive], { encoding: 'utf8', maxBuffer: 1 << 28 });
if (listed.status !== 0) {
  process.stderr.write(`formats.mjs: ${nm} could not list ${archive}: ${listed.stderr}`);
  process.exit(1);
}

const defined = new Map();  // member: its strong global symbols
const refers = new Map();   // member: the symbols it needs
for (const line of listed.stdout.split('\n')) {
  const m = /^[^:]+:([^:]+):\s+(?:[0-9a-f]+\s+|-+\s+)?([A-Za-z])\s+(\S+)$/.exec(line);
  if (!m) continue;
  const [, member, type, name] = m;
  if (!defined.has(member)) defined.set(member, new Set()), refers.set(member, new Set());
  if (type === 'U') refers.get(member).add(name);
  else if ('TDBR'.includes(type)) defined.get(member).add(name);
}

// What the table of formats names: CSoundFile's ProbeFileHeaderX and ReadX
// of a module format, and the containers' probes and unpackers.
const probe = /^_ZN7OpenMPT10CSoundFile\d+ProbeFileHeader(\w+?)ENS_6detail10FileReader/;
const read = /^_ZN7OpenMPT10CSoundFile\d+Read(\w+?)ERNS_6detail10FileReader\w*ModLoadingFlagsE$/;
const unpack = /^_ZN7OpenMPT\d+Unpack(\w+?)ERNSt3__26vectorINS_13ContainerItemE/;
const kept = new Set(['GDM']);
const replaced = (name) => {
  const m = probe.exec(name) || read.exec(name) || unpack.exec(name);
  return m && !kept.has(m[1]) ? m : null;
};

const out = new Set();
for (const [member, names] of defined)
  if ([...names].some((n) => probe.exec(n) && replaced(n))) out.add(member);
// A member whose other symbols something linked may need stays in.
for (let changed = true; changed;) {
  changed = false;
  const needed = new Set();
  for (const [member, names] of refers) if (!out.has(member)) for (const n of names) needed.add(n);
  for (const member of out) {
    if ([...defined.get(member)].every((n) => replaced(n) || !needed.has(n))) continue;
    out.delete(member);
    changed = true;
  }
}

// The probe's arguments: the file and its size; ProbeFailure is 0. A loader's
// and an unpacker's: the module (or the container's items), the file and the
// flags; false is 0.
const lines = [
  '/* Written by web/formats.mjs: the module formats the page leaves out. */',
  '/* clang-format off */',
];
const formats = new Set();
for (const member of [...out].sort())
  for (const name of [...defined.get(member)].sort()) {
    const m = replaced(name);
    if (!m) continue;
    formats.add(m[1]);
    lines.push(probe.exec(name) ? `int ${name}(int file, int size) { (void)file; (void)size; return 0; }`
                                : `int ${name}(int self, int file, int flags) { (void)self; (void)file; (void)flags; return 0; }`);
  }
writeFileSync(output, lines.join('\n') + '\n');
process.stdout.write(`formats.mjs: ${formats.size} formats left out of the page (${[...formats].sort().join(' ')})\n`);
