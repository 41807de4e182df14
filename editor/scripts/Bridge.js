(function(){
  'use strict';
  // The editor is an instrument panel, not a document: no browser context menu anywhere.
  var blockContextMenu = function (event) { event.preventDefault(); };
  window.addEventListener('contextmenu', blockContextMenu, true);
  document.addEventListener('contextmenu', blockContextMenu, true);
})();
