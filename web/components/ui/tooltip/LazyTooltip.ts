import { cloneVNode, defineComponent, h, nextTick, ref, watch, type PropType, type VNode } from 'vue'
import Tooltip from './Tooltip.vue'
import TooltipContent from './TooltipContent.vue'
import TooltipProvider from './TooltipProvider.vue'
import TooltipTrigger from './TooltipTrigger.vue'

type Side = 'top' | 'right' | 'bottom' | 'left'

/**
 * A text tooltip for an element drawn many times over (the actions under every message). Until the pointer or
 * the focus first reaches the element, only the element itself is drawn: a long conversation carries no tooltip
 * machinery for the hundreds of actions nobody points at. Then the tooltip is set up around it, already open,
 * and the element keeps the focus it had. An empty text means no tooltip, until the text is set again and the
 * pointer or the focus comes back. The one child of the default slot is the trigger.
 */
export default defineComponent({
  name: 'LazyTooltip',
  props: {
    text: { type: String, required: true },
    side: { type: String as PropType<Side>, default: 'top' },
  },
  setup(props, { slots }) {
    const armed = ref(false)
    let trigger: Element | null = null

    watch(
      () => props.text,
      (text) => {
        if (!text) armed.value = false
      },
    )

    function arm(event: Event): void {
      if (armed.value || !props.text) return
      armed.value = true
      if (event.type !== 'focus') return
      // The trigger is drawn again inside the tooltip: give the new element the focus the old one had.
      void nextTick(() => (trigger as HTMLElement | null)?.focus())
    }

    const triggerChild = (): VNode | undefined => slots.default?.()[0]

    return () => {
      const child = triggerChild()
      if (!child) return null
      if (!armed.value) return cloneVNode(child, { onPointerenter: arm, onFocus: arm })
      const element = cloneVNode(child, { ref: (value: unknown) => (trigger = value instanceof Element ? value : null) }, true)
      return h(TooltipProvider, null, () =>
        h(Tooltip, { defaultOpen: true }, () => [
          h(TooltipTrigger, { asChild: true }, () => element),
          h(TooltipContent, { side: props.side }, () => props.text),
        ]),
      )
    }
  },
})
