'use strict';
// The phone's page: its singer's name and the queue, live over a WebSocket
// to the player. Every text from the player is shown as text (textContent).

(function () {
  const $ = (id) => document.getElementById(id);
  const storage = (() => {
    try { return window.localStorage; } catch (e) { return null; }
  })();
  const remembered = (key) => (storage ? storage.getItem(key) : null);
  const remember = (key, value) => { if (storage) storage.setItem(key, value); };

  // The phone's own key: which songs of the queue are its own.
  let owner = remembered('vexalo.owner');
  if (!/^[0-9a-f]{32}$/.test(owner || '')) {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    owner = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    remember('vexalo.owner', owner);
  }
  let name = remembered('vexalo.name') || '';

  // The link's own address, which holds its token: /p/<token>/.
  const base = location.pathname.replace(/[^/]*$/, '');
  const socketUrl = 'ws://' + location.host + base + 'ws';

  let socket = null;
  let role = 'guest';
  let state = null;
  let stateAt = 0;
  let retry = 0;
  let retryTimer = 0;
  let gone = false;
  let searchTimer = 0;
  let lastQuery = null;

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(text, onClick, className) {
    const node = el('button', className || 'small', text);
    node.type = 'button';
    node.addEventListener('click', onClick);
    return node;
  }

  function toast(text) {
    const node = $('toast');
    node.textContent = text;
    node.hidden = false;
    clearTimeout(toast.timer);
    toast.timer = setTimeout(() => { node.hidden = true; }, 3500);
  }

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(JSON.stringify(message));
      return true;
    }
    toast('Pas de connexion au karaoké : nouvelle tentative…');
    return false;
  }

  function minutes(seconds) {
    if (seconds < 0) return '';
    if (seconds < 60) return 'dans moins d\u2019une minute';
    return 'dans environ ' + Math.round(seconds / 60) + ' min';
  }

  function clock(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  }

  // Seconds gone since the state came, while a song plays.
  function elapsed() {
    return state && state.now && state.now.playing ? (Date.now() - stateAt) / 1000 : 0;
  }

  function songLine(entry) {
    return entry.artist && entry.artist !== entry.title ? entry.title + ' \u2014 ' + entry.artist : entry.title;
  }

  function showNow() {
    const now = state && state.now;
    if (!now) {
      $('nowTitle').textContent = 'Aucune chanson en cours';
      $('nowMeta').textContent = '';
      return;
    }
    $('nowTitle').textContent = songLine(now);
    const left = now.left - elapsed();
    $('nowMeta').textContent = (now.singer ? now.singer + ' \u00b7 ' : '')
      + (now.playing ? 'encore ' + clock(left) : 'en pause');
  }

  function entryRow(entry, place, withOwnControls) {
    const li = el('li');
    li.dataset.entry = entry.entry;
    li.appendChild(el('span', 'place', String(place)));
    const text = el('div', 'grow');
    text.appendChild(el('p', 'title', songLine(entry)));
    const wait = entry.wait >= 0 ? minutes(entry.wait - elapsed()) : '';
    text.appendChild(el('p', 'meta', entry.singer + (wait ? ' \u00b7 ' + wait : '')));
    li.appendChild(text);
    const buttons = el('div', 'buttons');
    if (withOwnControls && (entry.mine || role === 'host')) {
      buttons.appendChild(button('Retirer', () => send({ type: 'remove', entry: entry.entry }), 'small quiet'));
    }
    if (role === 'host' && !withOwnControls) {
      if (place > 1) buttons.appendChild(button('\u2191', () => send({ type: 'move', entry: entry.entry, to: place - 2 }), 'small quiet'));
      buttons.appendChild(button('\u2193', () => send({ type: 'move', entry: entry.entry, to: place }), 'small quiet'));
      buttons.appendChild(button('Retirer', () => send({ type: 'remove', entry: entry.entry }), 'small quiet'));
      buttons.appendChild(button('Passer ce chanteur', () => send({ type: 'skipSinger', singer: entry.singer }), 'small'));
    }
    if (buttons.childElementCount) li.appendChild(buttons);
    return li;
  }

  function showQueue() {
    const queue = (state && state.queue) || [];
    const upNext = $('upNext');
    upNext.replaceChildren(...queue.slice(0, 5).map((entry, i) => entryRow(entry, i + 1, false)));
    $('upNextEmpty').hidden = queue.length > 0;
    const mine = $('mine');
    const own = [];
    queue.forEach((entry, i) => { if (entry.mine) own.push(entryRow(entry, i + 1, true)); });
    mine.replaceChildren(...own);
    $('mineEmpty').hidden = own.length > 0;
    const whole = $('wholeQueue');
    $('everyone').hidden = role !== 'host' || queue.length <= 5;
    if (role === 'host') whole.replaceChildren(...queue.slice(5).map((entry, i) => entryRow(entry, i + 6, false)));
  }

  function showResults(message) {
    if (message.q !== $('search').value) return;
    const list = $('results');
    list.replaceChildren(...message.songs.map((song) => {
      const li = el('li');
      const text = el('div', 'grow');
      text.appendChild(el('p', 'title', song.title));
      text.appendChild(el('p', 'meta', 'par ' + song.artist));
      li.appendChild(text);
      li.appendChild(button('Ajouter', () => {
        if (send({ type: 'add', song: song.id, singer: name })) toast('\u00ab ' + song.title + ' \u00bb ajoutée pour ' + name);
      }, ''));
      return li;
    }));
    $('resultsNote').textContent = message.songs.length === 0 ? 'Aucune chanson trouvée.'
      : message.more ? 'Précisez la recherche pour voir les autres chansons.' : '';
  }

  function setLink(text, off) {
    $('link').textContent = text;
    $('link').classList.toggle('off', !!off);
  }

  function connect() {
    clearTimeout(retryTimer);
    if (gone || (socket && socket.readyState <= WebSocket.OPEN)) return;
    setLink('Connexion…', true);
    socket = new WebSocket(socketUrl);
    socket.addEventListener('open', () => {
      retry = 0;
      setLink('Connecté');
      if (name) send({ type: 'hello', name: name, owner: owner });
      lastQuery = null;
      searchNow();
    });
    socket.addEventListener('message', (event) => {
      let message;
      try { message = JSON.parse(event.data); } catch (e) { return; }
      if (message.type === 'welcome') {
        role = message.role;
        $('hostControls').hidden = role !== 'host';
      } else if (message.type === 'state') {
        // The entries of this phone's own, by id.
        const mine = new Set(message.mine || []);
        message.queue.forEach((entry) => { entry.mine = mine.has(entry.entry); });
        state = message;
        stateAt = Date.now();
        showNow();
        showQueue();
      } else if (message.type === 'results') {
        showResults(message);
      } else if (message.type === 'error') {
        toast(message.text);
      }
    });
    socket.addEventListener('close', (event) => {
      socket = null;
      if (event.code === 1008) {
        // This link's code was replaced on the laptop.
        gone = true;
        $('goneText').textContent = event.reason || 'Ce lien n\u2019est plus valable : scannez le nouveau code.';
        $('gone').hidden = false;
        $('party').hidden = true;
        setLink('Déconnecté', true);
        return;
      }
      setLink(event.code === 1001 ? 'Télécommande coupée' : 'Reconnexion…', true);
      retry = Math.min(retry + 1, 5);
      retryTimer = setTimeout(connect, retry * 1000);
    });
  }

  function searchNow() {
    const query = $('search').value;
    if (query === lastQuery) return;
    if (send({ type: 'search', q: query })) lastQuery = query;
  }

  function showName() {
    $('nameForm').hidden = !!name;
    $('party').hidden = !name || gone;
    $('myName').textContent = name;
    if (!name) $('nameInput').focus();
  }

  $('nameForm').addEventListener('submit', (event) => {
    event.preventDefault();
    const typed = $('nameInput').value.trim();
    if (!typed) {
      toast('Indiquez votre prénom.');
      return;
    }
    name = typed.slice(0, 40);
    remember('vexalo.name', name);
    showName();
    send({ type: 'hello', name: name, owner: owner });
  });
  $('changeName').addEventListener('click', () => {
    $('nameInput').value = name;
    name = '';
    showName();
  });
  $('search').addEventListener('input', () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(searchNow, 150);
  });
  $('playPause').addEventListener('click', () => send({ type: 'playPause' }));
  $('next').addEventListener('click', () => send({ type: 'next' }));
  $('skipSinger').addEventListener('click', () => {
    if (state && state.now && state.now.singer) send({ type: 'skipSinger', singer: state.now.singer });
  });
  $('volumeDown').addEventListener('click', () => send({ type: 'volume', delta: -1 }));
  $('volumeUp').addEventListener('click', () => send({ type: 'volume', delta: 1 }));
  $('keyDown').addEventListener('click', () => send({ type: 'key', delta: -1 }));
  $('keyUp').addEventListener('click', () => send({ type: 'key', delta: 1 }));

  // A phone that slept or lost the network comes back by itself.
  document.addEventListener('visibilitychange', () => { if (!document.hidden) connect(); });
  window.addEventListener('online', connect);
  window.addEventListener('pageshow', connect);
  // The server drops a page it has not heard from for a minute.
  setInterval(() => { if (socket && socket.readyState === WebSocket.OPEN) send({ type: 'ping' }); }, 20000);
  // The clock of the song playing, between two states.
  setInterval(() => { if (state) { showNow(); } }, 1000);

  showName();
  connect();
})();
