#!/usr/bin/env python3
"""Turns a song file of scripts/sample/songs/ into what a karaoke video is made of.

Writes into OUT_DIR:
  accompaniment.mid  bass, chords and drums, harmonised from the melody
  guide.mid          the same with the melody played by a lead instrument
  lyrics.ass         the lyrics with karaoke timing (\\kf per syllable)
  song.env           shell assignments: file name, duration, background

Usage: compose.py SONG_FILE OUT_DIR

A song file has "key: value" lines, then a line "---", then one lyric line per
text line. A lyric line is a list of tokens SYLLABLE:NOTE[*BEATS]:
  - NOTE is a pitch such as G4, F#4 or Bb3; BEATS defaults to 1;
  - a syllable ending in "_" joins the next one without a space ("chan_ del_
    le" reads "chandelle"), one ending in "-" keeps its hyphen and joins too;
  - "^" stands for a space inside a syllable ("vous^?" reads "vous ?"), one
    that never breaks the line;
  - "+:NOTE*BEATS" holds the syllable before over one more note;
  - "~*BEATS" is a rest.
"""
import shlex
import struct
import sys
from pathlib import Path

TICKS = 480  # per beat
NOTE_STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def pitch(name):
    step = NOTE_STEPS[name[0].upper()]
    rest = name[1:]
    while rest and rest[0] in "#b":
        step += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return 12 * (int(rest) + 1) + step


def parse_song(path):
    meta, lines, in_lyrics = {}, [], False
    for raw in Path(path).read_text(encoding="utf-8").splitlines():
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line == "---":
            in_lyrics = True
            continue
        if not in_lyrics:
            key, _, value = line.partition(":")
            meta[key.strip()] = value.strip()
            continue
        tokens = []
        for word in line.split():
            if word.startswith("~"):
                beats = float(word.partition("*")[2] or 1)
                tokens.append({"kind": "rest", "beats": beats})
                continue
            text, _, note = word.rpartition(":")
            note, _, beats = note.partition("*")
            tokens.append({"kind": "hold" if text == "+" else "note", "text": text,
                           "pitch": pitch(note), "beats": float(beats or 1)})
        lines.append(tokens)
    return meta, lines


# --- Harmony -----------------------------------------------------------------

def diatonic_chords(tonic):
    """Candidate chords of a major key: (root pitch class, pitch classes, preference)."""
    chords = []
    for degree, quality, preference in ((0, "M", 0.12), (7, "M", 0.08), (5, "M", 0.06),
                                        (9, "m", 0.0), (2, "m", -0.04)):
        root = (tonic + degree) % 12
        third = 4 if quality == "M" else 3
        chords.append((root, {root, (root + third) % 12, (root + 7) % 12}, preference))
    return chords


def coverage(chord, notes, start, end):
    """Share of the melody's time in [start, end) that the chord holds."""
    held = total = 0.0
    for note_start, note_end, note_pitch in notes:
        overlap = min(end, note_end) - max(start, note_start)
        if overlap <= 0:
            continue
        # Notes on the beat weigh a little more.
        weight = overlap * (1.25 if abs(note_start - round(note_start)) < 1e-6 else 1.0)
        total += weight
        if note_pitch % 12 in chord[1]:
            held += weight
    return (held / total if total else None)


def best_chord(chords, notes, start, end):
    scored = []
    for chord in chords:
        share = coverage(chord, notes, start, end)
        if share is None:
            return None, None
        scored.append((share + chord[2], share, chord))
    scored.sort(key=lambda item: -item[0])
    return scored[0][2], scored[0][1]


def harmonise(notes, tonic, meter, first_beat, last_beat):
    """One chord per bar, or per half bar when a bar's melody needs two."""
    chords = diatonic_chords(tonic)
    tonic_chord = chords[0]
    segments, current, bar = [], tonic_chord, first_beat
    while bar < last_beat:
        end = min(bar + meter, last_beat)
        chord, share = best_chord(chords, notes, bar, end)
        if chord is not None and share < 0.75 and meter % 2 == 0 and meter > 2:
            middle = bar + meter / 2
            for start, stop in ((bar, middle), (middle, end)):
                half, _ = best_chord(chords, notes, start, stop)
                current = half or current
                segments.append((start, stop, current))
        else:
            current = chord or current
            segments.append((bar, end, current))
        bar = end
    if segments:  # end at home
        start, stop, _ = segments[-1]
        segments[-1] = (start, stop, tonic_chord)
    return segments


def voicing(chord, previous):
    """Three notes of the chord between F3 and E5, close to the previous voicing."""
    root, pitch_classes, _ = chord
    third = next(pc for pc in pitch_classes if (pc - root) % 12 in (3, 4))
    fifth = (root + 7) % 12
    options = []
    for order in ((root, third, fifth), (third, fifth, root), (fifth, root, third)):
        for base in range(53, 65):
            if base % 12 != order[0]:
                continue
            notes = [base]
            for pc in order[1:]:
                candidate = notes[-1] + 1
                while candidate % 12 != pc:
                    candidate += 1
                notes.append(candidate)
            if notes[-1] <= 76:
                options.append(notes)
    if previous is None:
        return min(options, key=lambda notes: abs(sum(notes) / 3 - 62))
    return min(options, key=lambda notes: sum(abs(a - b) for a, b in zip(notes, previous)))


def bass_note(pitch_class, low=40):
    note = low
    while note % 12 != pitch_class:
        note += 1
    return note


# --- MIDI --------------------------------------------------------------------

def variable_length(value):
    out = bytearray([value & 0x7F])
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def track_chunk(events, end_tick):
    events = sorted(events, key=lambda event: (event[0], event[1]))
    data, now = bytearray(), 0
    for tick, _, message in events:
        data += variable_length(tick - now) + message
        now = tick
    data += variable_length(max(0, end_tick - now)) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + bytes(data)


def beat_tick(beat):
    return int(round(beat * TICKS))


def note_events(channel, start, beats, note, velocity):
    """Note on and off; the off sorts before a note on at the same tick."""
    on, off = beat_tick(start), beat_tick(start + beats)
    return [(on, 1, bytes([0x90 | channel, note, velocity])),
            (max(on + 1, off), 0, bytes([0x80 | channel, note, 0]))]


def setup_events(channel, program, volume, reverb=50):
    return [(0, 0, bytes([0xC0 | channel, program])),
            (0, 0, bytes([0xB0 | channel, 7, volume])),
            (0, 0, bytes([0xB0 | channel, 91, reverb]))]


def write_midi(path, tempo, meter, tracks, end_tick):
    tempo_track = [(0, 0, b"\xff\x51\x03" + struct.pack(">I", int(60_000_000 / tempo))[1:]),
                   (0, 0, bytes([0xFF, 0x58, 0x04, meter, 2, 24, 8]))]
    chunks = [track_chunk(tempo_track, end_tick)] + [track_chunk(events, end_tick) for events in tracks]
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(chunks), TICKS)
    Path(path).write_bytes(header + b"".join(chunks))


def accompaniment(meta, segments, meter, intro, end_beat):
    chords_channel, bass_channel, drums_channel = 1, 2, 9
    chords = setup_events(chords_channel, int(meta.get("chords", 0)), 78)
    bass = setup_events(bass_channel, int(meta.get("bass", 32)), 100, 30)
    drums = [(0, 0, bytes([0xB0 | drums_channel, 7, 80]))]
    arpeggio = meta.get("style", "block") == "arpeggio"
    with_drums = meta.get("drums", "yes") == "yes"
    previous = None
    for start, stop, chord in segments:
        voiced = voicing(chord, previous)
        previous = voiced
        beat = start
        while beat < stop - 1e-6:
            in_bar = int(round(beat)) % meter
            length = min(1.0, stop - beat)
            if in_bar == 0:
                bass += note_events(bass_channel, beat, min(length * 1.9, stop - beat), bass_note(chord[0]), 96)
            elif meter == 4 and in_bar == 2:
                bass += note_events(bass_channel, beat, length * 0.9, bass_note((chord[0] + 7) % 12), 84)
            if arpeggio:
                pattern = (voiced[0], voiced[1], voiced[2], voiced[1])
                for half in range(2):
                    if beat + half / 2 < stop:
                        note = pattern[(in_bar * 2 + half) % 4]
                        chords += note_events(chords_channel, beat + half / 2, 0.55, note, 66)
            elif (in_bar % 2 == 1) if meter in (2, 4) else in_bar != 0:
                for note in voiced:
                    chords += note_events(chords_channel, beat, length * 0.6, note, 62)
            if with_drums and beat >= intro - meter:
                strong = in_bar == 0 or (meter == 4 and in_bar == 2)
                drums += note_events(drums_channel, beat, 0.25, 36 if strong else 38, 70 if strong else 48)
                for half in range(2):
                    drums += note_events(drums_channel, beat + half / 2, 0.2, 42, 38 if half else 50)
            beat += 1
    # The last chord rings over the ending bar.
    if previous:
        for note in previous:
            chords += note_events(chords_channel, end_beat - meter, meter, note, 58)
        bass += note_events(bass_channel, end_beat - meter, meter, bass_note(segments[-1][2][0]), 90)
        if with_drums:
            drums += note_events(drums_channel, end_beat - meter, 2, 49, 70)
    return [chords, bass] + ([drums] if with_drums else [])


# --- Lyrics ------------------------------------------------------------------

def ass_time(seconds):
    centis = int(round(max(0.0, seconds) * 100))
    return "%d:%02d:%02d.%02d" % (centis // 360000, centis // 6000 % 60, centis // 100 % 60, centis % 100)


def ass_text(text):
    return text.replace("{", "(").replace("}", ")").replace("\\", "/")


ASS_HEADER = """[Script Info]
ScriptType: v4.00+
PlayResX: 1280
PlayResY: 720
WrapStyle: 2
ScaledBorderAndShadow: yes

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Haut,DejaVu Sans,52,&H0000C8FF,&H00FFFFFF,&H00401020,&H80000000,-1,0,0,0,100,100,0,0,1,3,2,2,40,40,150,1
Style: Bas,DejaVu Sans,52,&H0000C8FF,&H00FFFFFF,&H00401020,&H80000000,-1,0,0,0,100,100,0,0,1,3,2,2,40,40,70,1
Style: Titre,DejaVu Sans,72,&H00FFFFFF,&H00FFFFFF,&H00401020,&H80000000,-1,0,0,0,100,100,0,0,1,4,3,5,40,40,40,1
Style: Auteur,DejaVu Sans,40,&H0000C8FF,&H0000C8FF,&H00401020,&H80000000,0,-1,0,0,100,100,0,0,1,3,2,5,40,40,40,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
"""


def lyric_lines(lines, seconds_per_beat, intro):
    """Each line's syllables with their absolute times, and the line's span."""
    result, beat = [], intro
    for tokens in lines:
        syllables = []  # [text, start, end] with rests as text None
        for token in tokens:
            start = beat * seconds_per_beat
            beat += token["beats"]
            end = beat * seconds_per_beat
            if token["kind"] == "hold" and syllables:
                syllables[-1][2] = end
            elif token["kind"] == "rest":
                syllables.append([None, start, end])
            else:
                syllables.append([token["text"], start, end])
        sung = [s for s in syllables if s[0] is not None]
        result.append({"syllables": syllables, "start": sung[0][1], "end": sung[-1][2]})
    return result


def display_text(syllables):
    parts = []
    for index, (text, start, end) in enumerate(syllables):
        if text is None:
            parts.append((None, start, end))
            continue
        shown = text.replace("^", "\u00a0")  # a space that never breaks the line
        last = all(s[0] is None for s in syllables[index + 1:])
        if shown.endswith("_"):
            shown = shown[:-1]
        elif not shown.endswith("-") and not last:
            shown += " "
        parts.append((shown, start, end))
    return parts


def write_ass(path, meta, lines, seconds_per_beat, intro, duration):
    spans = lyric_lines(lines, seconds_per_beat, intro)
    shown_from = []
    for index, span in enumerate(spans):
        if index < 2:
            shown_from.append(max(0.2, spans[0]["start"] - 2.0))
        else:
            shown_from.append(min(spans[index - 2]["end"] + 0.3, span["start"] - 0.8))
    events = []
    title_end = max(0.5, shown_from[0] - 0.2)
    events.append("Dialogue: 0,%s,%s,Titre,,0,0,0,,{\\fad(400,400)\\pos(640,300)}%s" % (
        ass_time(0.3), ass_time(title_end), ass_text(meta["title"])))
    events.append("Dialogue: 0,%s,%s,Auteur,,0,0,0,,{\\fad(400,400)\\pos(640,390)}%s" % (
        ass_time(0.3), ass_time(title_end), ass_text(meta["artist"])))
    for index, span in enumerate(spans):
        start = shown_from[index]
        end = span["end"] + 0.4
        if index + 2 < len(spans):
            end = min(end, shown_from[index + 2] - 0.02)
        end = min(end, duration)
        text = "{\\fad(150,150)}{\\k%d}" % (int(round(span["start"] * 100)) - int(round(start * 100)))
        for shown, syllable_start, syllable_end in display_text(span["syllables"]):
            centis = int(round(syllable_end * 100)) - int(round(syllable_start * 100))
            text += "{\\k%d}" % centis if shown is None else "{\\kf%d}%s" % (centis, ass_text(shown))
        style = "Haut" if index % 2 == 0 else "Bas"
        events.append("Dialogue: 1,%s,%s,%s,,0,0,0,,%s" % (ass_time(start), ass_time(end), style, text))
    Path(path).write_text(ASS_HEADER + "\n".join(events) + "\n", encoding="utf-8")


# --- Putting it together -------------------------------------------------------

def main():
    if len(sys.argv) != 3:
        sys.exit("usage: compose.py SONG_FILE OUT_DIR")
    meta, lines = parse_song(sys.argv[1])
    out = Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)

    tempo = float(meta["tempo"])
    meter = int(meta.get("meter", 4))
    seconds_per_beat = 60.0 / tempo
    # Long enough for the title to be read: whole bars, at least 4.4 seconds.
    intro_bars = 1
    while intro_bars * meter * seconds_per_beat < 4.4:
        intro_bars += 1
    intro = float(meta.get("intro", intro_bars * meter))
    tonic = pitch(meta["key"] + "4") % 12

    melody, beat = [], intro
    for tokens in lines:
        for token in tokens:
            if token["kind"] != "rest":
                melody.append((beat, beat + token["beats"], token["pitch"]))
            beat += token["beats"]
    song_end = beat
    # Round the song up to whole bars, then one bar to close.
    bars = -(-(song_end - intro) // meter)
    last_beat = intro + bars * meter
    end_beat = last_beat + meter
    segments = harmonise(melody, tonic, meter, 0, last_beat)
    tail = end_beat + 2  # reverb dies out
    end_tick = beat_tick(tail)

    tracks = accompaniment(meta, segments, meter, intro, end_beat)
    write_midi(out / "accompaniment.mid", tempo, meter, tracks, end_tick)
    lead = setup_events(0, int(meta.get("melody", 73)), 96, 40)
    for start, stop, note in melody:
        lead += note_events(0, start, (stop - start) * 0.92, note, 104)
    write_midi(out / "guide.mid", tempo, meter, tracks + [lead], end_tick)

    duration = tail * seconds_per_beat
    write_ass(out / "lyrics.ass", meta, lines, seconds_per_beat, intro, duration)
    env = {
        "song_file": "%s - %s.mp4" % (meta["artist"], meta["title"]),
        "song_title": meta["title"],
        "song_artist": meta["artist"],
        "song_duration": "%.2f" % duration,
        "song_colors": meta.get("colors", "0x2a0845 0x6441a5"),
        "song_seed": meta.get("seed", "1"),
        "song_package": meta.get("package", "1"),
    }
    (out / "song.env").write_text("".join("%s=%s\n" % (k, shlex.quote(v)) for k, v in env.items()),
                                  encoding="utf-8")


if __name__ == "__main__":
    main()
